"""Writes the benchmark workbook: a label row and 10,000 customers x 30 columns
of text, numbers and dates.  Usage: make_workbook.py OUT.xlsx [ROWS]"""
import datetime
import random
import sys

import openpyxl

out = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
random.seed(7)
# A normal (not write-only) workbook stores text as shared strings, as Excel does.
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "客户"
ws.append(["微信"] + [f"标签{c}" for c in range(2, 31)])
start = datetime.datetime(2020, 1, 1)
for r in range(rows):
    row = [f"客户{r:05d}"]
    for c in range(2, 31):
        kind = c % 3
        if kind == 0:
            row.append(f"备注 {r} {c} " + random.choice(["跟王总吃饭#红色", "老客户", "需要回访", "VIP", "address line"]))
        elif kind == 1:
            row.append(random.choice([random.randint(0, 10**11), round(random.random() * 1000, 2)]))
        else:
            row.append(start + datetime.timedelta(minutes=random.randint(0, 3 * 365 * 24 * 60)))
    ws.append(row)
wb.save(out)
