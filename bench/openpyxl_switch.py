"""openpyxl doing a customer switch: look the name up in column A, write the
row back as text, save; and the same with the workbook opened first, as a
program would that does not keep it in memory.  Prints switch_ms (workbook
kept open) and switch_open_ms, each the best of SWITCHES.
Usage: openpyxl_switch.py FILE.xlsx SWITCHES"""
import os
import shutil
import sys
import tempfile
import time

import openpyxl

source, switches = sys.argv[1], int(sys.argv[2])
work = os.path.join(tempfile.mkdtemp(), "work.xlsx")
shutil.copyfile(source, work)


def switch(wb, name):
    ws = wb.active
    for row in ws.iter_rows(min_row=2):
        if row[0].value == name:
            for cell in row:
                cell.value = "" if cell.value is None else str(cell.value)
            break
    wb.save(work)


kept, opened = [], []
wb = openpyxl.load_workbook(work)
for i in range(switches):
    name = f"客户{(i * 3571) % 10000:05d}"
    t = time.perf_counter()
    switch(wb, name)
    kept.append(time.perf_counter() - t)
    t = time.perf_counter()
    switch(openpyxl.load_workbook(work), name)
    opened.append(time.perf_counter() - t)
print(f"switch_ms {min(kept) * 1000:.1f}")
print(f"switch_open_ms {min(opened) * 1000:.1f}")
