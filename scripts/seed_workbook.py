"""Writes a starting customer workbook whose label row is the help text's
example (微信|姓|名||职位|留言|手机号|家庭住址|评分), so that a newcomer sees
labels.  Usage: seed_workbook.py OUT.xlsx"""
import sys

import openpyxl

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "客户"
ws.append(["微信", "姓", "名", None, "职位", "留言", "手机号", "家庭住址", "评分"])
ws.freeze_panes = "B2"
wb.save(sys.argv[1])
