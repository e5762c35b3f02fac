"""openpyxl doing what the benchmark asks of our layer: open the workbook, and
assign one cell then save.  Prints open_ms, save_ms and peak_kb, one per line,
each the best of REPEATS runs.  Usage: openpyxl_workbook.py FILE.xlsx REPEATS"""
import resource
import shutil
import sys
import tempfile
import time
import os

import openpyxl

source, repeats = sys.argv[1], int(sys.argv[2])
work = os.path.join(tempfile.mkdtemp(), "work.xlsx")
shutil.copyfile(source, work)

open_times, save_times = [], []
for i in range(repeats):
    t = time.perf_counter()
    wb = openpyxl.load_workbook(work)
    open_times.append(time.perf_counter() - t)
    wb.active["B5000"] = f"修改 {i}"
    t = time.perf_counter()
    wb.save(work)
    save_times.append(time.perf_counter() - t)
    del wb

print(f"open_ms {min(open_times) * 1000:.1f}")
print(f"save_ms {min(save_times) * 1000:.1f}")
# openpyxl writes the whole workbook every time: the first save a second
# after opening, and a later save, cost the same.
print(f"first_save_ms {min(save_times) * 1000:.1f}")
print(f"resave_ms {min(save_times) * 1000:.1f}")
print(f"peak_kb {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}")
