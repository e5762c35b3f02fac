#!/usr/bin/python3
"""Writes the fuzz targets' seeds into fuzz/seeds/: small inputs of our own
that reach every reader's main paths. Run it again after changing it."""
import io
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SEP = "\n=====\n"  # fuzz_workbook.cpp's part separator
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    '</Types>')
PACKAGE_RELS = (
    f'<Relationships xmlns="{PKG}">'
    f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
WORKBOOK = (
    f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><workbookPr date1904="0"/>'
    '<bookViews><workbookView activeTab="0"/></bookViews>'
    '<sheets><sheet name="客户" sheetId="1" r:id="rId1"/></sheets></workbook>')
WORKBOOK_RELS = (
    f'<Relationships xmlns="{PKG}">'
    f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
    f'<Relationship Id="rId2" Type="{REL}/styles" Target="styles.xml"/>'
    f'<Relationship Id="rId3" Type="{REL}/sharedStrings" Target="/xl/sharedStrings.xml"/></Relationships>')
STYLES = (
    f'<styleSheet xmlns="{MAIN}"><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/></numFmts>'
    '<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs></styleSheet>')
SHARED = (
    f'<sst xmlns="{MAIN}" count="3" uniqueCount="3"><si><t>微信</t></si>'
    '<si><r><t>姓</t></r><r><t xml:space="preserve"> 名</t></r><rPh><t>ming</t></rPh></si>'
    '<si><t>a_x000D_b_x005F_x0041_</t></si></sst>')


def sheet(rows, extra=""):
    return (f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><dimension ref="A1:D3"/>'
            '<sheetViews><sheetView workbookViewId="0"/></sheetViews>'
            f'<sheetData>{rows}</sheetData>{extra}</worksheet>')


LABELS = '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>职位</t></is></c></row>'
SHEETS = {
    "labels": sheet(LABELS + '<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2"><v>1.5</v></c>'
                    '<c r="C2" s="1"><v>45000.25</v></c><c r="D2" s="2"><v>45001</v></c></row>'),
    "formulas": sheet(LABELS + '<row r="2"><c r="A2" t="str"><f>B2&amp;"x"</f><v>1x</v></c>'
                      '<c r="B2"><f t="shared" ref="B2:B4" si="0">A1*2</f><v>2</v></c></row>'
                      '<row r="3"><c r="B3"><f t="shared" si="0"/><v>4</v></c><c r="C3" t="b"><v>1</v></c>'
                      '<c r="D3" t="e"><v>#N/A</v></c></row><row><c t="d"><v>2024-02-29T12:30:00</v></c><c/></row>'),
    "frozen": (f'<x:worksheet xmlns:x="{MAIN}"><x:sheetViews><x:sheetView workbookViewId="0">'
               '<x:pane xSplit="1" ySplit="1" topLeftCell="B2" activePane="bottomRight" state="frozen"/>'
               '<x:selection pane="bottomRight"/></x:sheetView></x:sheetViews>'
               '<x:sheetData><x:row r="1" spans="1:2"><x:c r="A1" t="inlineStr"><x:is><x:t>微信</x:t></x:is></x:c></x:row>'
               '<x:row r="7"><x:c r="AB7" s="1"><x:v>3</x:v></x:c></x:row></x:sheetData></x:worksheet>'),
    "empty": sheet(""),
}


def parts(sheet_xml, shared=SHARED, styles=STYLES):
    return SEP.join([CONTENT_TYPES, PACKAGE_RELS, WORKBOOK, WORKBOOK_RELS, styles, shared, sheet_xml])


def write(target, name, data):
    folder = os.path.join(HERE, "seeds", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def main():
    for name, xml in SHEETS.items():
        write("workbook", f"parts-{name}", parts(xml))
    write("workbook", "parts-no-shared-strings", parts(SHEETS["frozen"], shared="", styles=""))
    # Whole packages, one stored and one deflated, for the zip reader.
    for name, method in (("stored", zipfile.ZIP_STORED), ("deflated", zipfile.ZIP_DEFLATED)):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", method) as z:
            z.writestr("[Content_Types].xml", CONTENT_TYPES)
            z.writestr("_rels/.rels", PACKAGE_RELS)
            z.writestr("xl/workbook.xml", WORKBOOK)
            z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
            z.writestr("xl/styles.xml", STYLES)
            z.writestr("xl/sharedStrings.xml", SHARED)
            z.writestr("xl/worksheets/sheet1.xml", SHEETS["labels"])
        write("workbook", f"package-{name}.xlsx", buffer.getvalue())

    phrases = "您好![姓][职位],早上好\r\n电话:[手机号]\r\n/微笑\r\n"
    write("phrases", "utf8", phrases)
    write("phrases", "utf8-bom", b"\xef\xbb\xbf" + phrases.encode("utf-8"))
    write("phrases", "gbk", phrases.encode("gbk"))
    write("phrases", "gb18030-emoji", "谢谢😀\r旧行\n".encode("gb18030"))
    write("phrases", "empty", b"")

    write("settings", "complete", "[ocr]\nhost=aip.baidubce.com\napi_key=0123456789abcdefghijklmn\n"
          "secret_key=0123456789abcdefghijklmnopqrstuv\n; ca_file=/etc/ssl/extra.pem\n")
    write("settings", "no-secret", "[ocr]\r\nhost = 127.0.0.1:8443\r\napi_key = abc\r\nca_file=\"ca dir/ca.pem\"\r\n")
    write("settings", "other-sections", "[General]\nx=1\n[ocr]\nhost=h\\,t\nsecret_key=\"a;b\"\n[ocr2]\nhost=no\n")

    write("reply", "words", '{"log_id":1,"words_result_num":2,"words_result":[{"words":"[淘宝网会员]张三②"},{"words":"x"}]}')
    write("reply", "empty-list", '{"words_result":[],"words_result_num":0}')
    write("reply", "error", '{"error_code":110,"error_msg":"Access token invalid or no longer valid"}')
    write("reply", "not-text", '{"words_result":[{"words":12}]}')


if __name__ == "__main__":
    main()
