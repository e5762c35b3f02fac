#!/usr/bin/env python3
"""Lays out the portable Windows folder: velinde.exe, the Qt plugins it loads,
and every DLL that they import, found by walking the import tables (objdump -p)
through the given search folders. A DLL found in none of them is the system's
own (KERNEL32.dll, USER32.dll, ...) and stays out. Everything is stripped.

usage: bundle.py FOLDER OBJDUMP STRIP SEARCH_DIR...
FOLDER already holds velinde.exe and the plugins (platforms/, styles/,
imageformats/); the DLLs go beside velinde.exe. Prints the DLLs it added."""
import os
import re
import shutil
import subprocess
import sys

folder, objdump, strip = sys.argv[1:4]
search = sys.argv[4:]
IMPORT = re.compile(r"^\s*DLL Name:\s*(\S+)", re.M)


def imports(path):
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    return IMPORT.findall(out)


def locate(name):
    for directory in search:
        try:
            entries = os.listdir(directory)
        except FileNotFoundError:
            continue
        for entry in entries:  # import tables do not keep the file's case
            if entry.lower() == name.lower():
                return os.path.join(directory, entry)
    return None


binaries = []
for root, _, files in os.walk(folder):
    binaries += [os.path.join(root, f) for f in files if f.lower().endswith((".exe", ".dll"))]
present = {os.path.basename(b).lower() for b in binaries}
added = []
pending = list(binaries)
while pending:
    for name in imports(pending.pop()):
        if name.lower() in present:
            continue
        source = locate(name)
        present.add(name.lower())
        if source is None:
            continue
        target = os.path.join(folder, os.path.basename(source))
        shutil.copy2(source, target)
        added.append(os.path.basename(source))
        pending.append(target)
for root, _, files in os.walk(folder):
    for f in files:
        if f.lower().endswith((".exe", ".dll")):
            subprocess.run([strip, "--strip-unneeded", os.path.join(root, f)], check=True)
print("\n".join(sorted(added, key=str.lower)))
