/*
 * Reads the workbook structure out of a package, opens its sheets and writes changed sheets back.
 * load() follows the relationships from the package to the workbook part and on to the active
 * sheet, filling m_context with the date system, shared strings and cell formats on the way. Other
 * sheets are opened by sheetNamed() on first use or made by addSheet(), and are kept in
 * m_otherSheets. Saving takes two steps: toBytes() puts the changed sheets into the package and
 * returns its bytes, and markSaved() is called once those bytes are stored.
 */
#include "codes/xlsx/workbook.h"

#include "codes/xlsx/error.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace xlsx {

namespace {

// The size test comes first because text.size() - n would wrap for a text shorter than the suffix.
// Callers start the suffix with "/", so that it matches a whole last segment of the type URI.
bool endsWith(const std::string &text, const char *suffix)
{
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Relationship types end the same way in the transitional and strict forms.
const Relationship *findByType(const std::vector<Relationship> &relationships, const char *typeSuffix)
{
  // The result points into the given vector, which therefore has to outlive it; passing a
  // temporary would leave the pointer dangling. External relationships are skipped, as their
  // targets name no part of the package.
  for (const Relationship &r : relationships)
    if (!r.external && endsWith(r.type, typeSuffix))
      return &r;
  return nullptr;
}

// XML booleans may be written either way. A missing attribute arrives as an empty string and
// counts as false.
bool isTrue(const char *value)
{
  return std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0;
}

// Serves both as the first sheet of a new workbook and as the starting content in addSheet(). The
// line break is a literal of its own because "\n" inside a raw string would stay a backslash and
// an n.
const char *const kEmptySheet =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="15"/><sheetData/>)"
    R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)"
    R"(</worksheet>)";

// Ends in "/worksheet", which is what load() and sheetNamed() demand of a sheet's relationship, so
// an added sheet can be found again after the file is reopened.
const char *const kWorksheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char *const kWorksheetContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// pugixml hands out its char strings as UTF-8, so names go through here before they are compared
// or shown as QString.
QString fromUtf8(const char *text)
{
  return QString::fromUtf8(text);
}

// The smallest package that spreadsheet programs open without complaint.
const char *const kNewParts[][2] = {
    {"[Content_Types].xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
     "\n"
     R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
     R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
     R"(<Default Extension="xml" ContentType="application/xml"/>)"
     R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
     R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
     R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
     R"(</Types>)"},
    {"_rels/.rels",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
     "\n"
     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
     R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
     R"(</Relationships>)"},
    {"xl/workbook.xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
     "\n"
     R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
     R"(<bookViews><workbookView activeTab="0"/></bookViews>)"
     R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)"
     R"(</workbook>)"},
    {"xl/_rels/workbook.xml.rels",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
     "\n"
     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
     R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
     R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
     R"(</Relationships>)"},
    {"xl/worksheets/sheet1.xml", kEmptySheet},
    {"xl/styles.xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
     "\n"
     R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
     R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
     R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
     R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
     R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
     R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
     R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
     R"(</styleSheet>)"},
};

// The size from which a sheet is compressed ahead of its first save: below
// it, compressing takes a few milliseconds.
constexpr int kPrimedSheetSize = 512 * 1024;

// An empty zip archive: only the end-of-central-directory record.
const QByteArray kEmptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');

} // namespace

// A workbook read from a file starts out as not new, so isModified() is false until one of its
// sheets changes.
Workbook::Workbook(QByteArray fileBytes)
    : Workbook(std::make_unique<Package>(std::move(fileBytes)), false)
{
}

// Both ways of making a workbook end here. load() throws when the package holds no usable
// workbook, so a constructed object has an active sheet in m_sheet.
Workbook::Workbook(std::unique_ptr<Package> package, bool isNew)
    : m_package(std::move(package))
    , m_new(isNew)
{
  load();
}

// Fills an empty archive with kNewParts and then loads it like any file, so new and opened
// workbooks share one code path. write() appends, so the parts are stored in the order of the
// table, with "[Content_Types].xml" first.
std::unique_ptr<Workbook> Workbook::createEmpty()
{
  auto package = std::make_unique<Package>(kEmptyZip);
  for (const auto &part : kNewParts)
    package->write(part[0], QByteArray(part[1]));
  return std::unique_ptr<Workbook>(new Workbook(std::move(package), true));
}

// The order matters: m_context has to be complete before the Worksheet is built, because the sheet
// is given its address and needs the strings and formats to make sense of its cells.
void Workbook::load()
{
  // The empty name asks for the relationships of the package itself, in "_rels/.rels". The
  // workbook part is found by type, since its name is not fixed.
  const std::vector<Relationship> packageRelationships = m_package->relationships("");
  const Relationship *office = findByType(packageRelationships, "/officeDocument");
  if (!office)
    throw WorkbookError("the package holds no workbook (no officeDocument relationship)");
  m_workbookPart = office->target;

  pugi::xml_document workbook;
  parseXml(workbook, m_package->read(m_workbookPart), m_workbookPart);
  const pugi::xml_node root = workbook.document_element();
  const XmlNames names(root, ns::kMain, ns::kMainStrict);
  if (!names.is(root, "workbook"))
    throw WorkbookError("part " + m_workbookPart + " is not a workbook");

  m_context.date1904 = isTrue(names.child(root, "workbookPr").attribute("date1904").value());

  // These nodes are handles into the workbook document, so it has to stay alive as long as they
  // are used.
  std::vector<pugi::xml_node> sheets;
  forEachChild(names, names.child(root, "sheets"), "sheet", [&](pugi::xml_node s) { sheets.push_back(s); });
  if (sheets.empty())
    throw WorkbookError("the workbook has no sheet");
  // activeTab counts positions in <sheets>; a value out of range means the first.
  const unsigned activeTab = names.child(names.child(root, "bookViews"), "workbookView").attribute("activeTab").as_uint(0);
  const pugi::xml_node active = sheets[activeTab < sheets.size() ? activeTab : 0];
  const std::string sheetName = active.attribute("name").value();
  m_sheetName = fromUtf8(sheetName.c_str());
  // The attribute is looked up by namespace, as the file may bind a prefix other than "r", and the
  // strict form uses a different namespace URI.
  const std::string sheetId = namespacedAttribute(active, ns::kRelationships, ns::kRelationshipsStrict, "id").value();

  const std::vector<Relationship> relationships = m_package->relationships(m_workbookPart);
  // The id on the sheet element leads to the relationship, and its target is the sheet's part. The
  // sheet's number or position says nothing reliable about the part name.
  auto sheetRelationship = std::find_if(relationships.begin(), relationships.end(),
                                        [&](const Relationship &r) { return r.id == sheetId && !r.external; });
  if (sheetRelationship == relationships.end())
    throw WorkbookError("the workbook's sheet \"" + sheetName + "\" has no part");
  // A chart sheet, for example, is listed among the sheets too but has another relationship type
  // and no cells to read.
  if (!endsWith(sheetRelationship->type, "/worksheet"))
    throw WorkbookError("the active sheet \"" + sheetName + "\" is not a worksheet");

  // Cells refer to shared strings by position, so each item is added in document order. A workbook
  // without this part simply leaves the list empty.
  if (const Relationship *strings = findByType(relationships, "/sharedStrings"); strings && m_package->contains(strings->target)) {
    pugi::xml_document document;
    parseXml(document, m_package->read(strings->target), strings->target);
    const XmlNames sstNames(document.document_element(), ns::kMain, ns::kMainStrict);
    forEachChild(sstNames, document.document_element(), "si",
                 [&](pugi::xml_node si) { m_context.sharedStrings.push_back(stringItemText(si, sstNames)); });
  }

  if (const Relationship *styles = findByType(relationships, "/styles"); styles && m_package->contains(styles->target)) {
    pugi::xml_document document;
    parseXml(document, m_package->read(styles->target), styles->target);
    const pugi::xml_node styleSheet = document.document_element();
    const XmlNames styleNames(styleSheet, ns::kMain, ns::kMainStrict);
    // Custom formats by id. They are gathered before the cell formats are read, because those
    // refer to them by id.
    std::map<int, std::string> customFormats;
    forEachChild(styleNames, styleNames.child(styleSheet, "numFmts"), "numFmt",
                 [&](pugi::xml_node f) { customFormats[f.attribute("numFmtId").as_int(-1)] = f.attribute("formatCode").value(); });
    // A cell's style number is a position in cellXfs, so exactly one kind is added per xf, in
    // order. With id 164 declared as "yyyy-mm-dd" the kind is DateTime; id 14 without a code of
    // its own is DateTime as well, by the built-in table; id 0 is Plain.
    forEachChild(styleNames, styleNames.child(styleSheet, "cellXfs"), "xf", [&](pugi::xml_node xf) {
      const int id = xf.attribute("numFmtId").as_int(0);
      auto custom = customFormats.find(id);
      m_context.cellFormatKinds.push_back(classifyNumberFormat(id, custom != customFormats.end() ? custom->second : std::string()));
    });
  }

  // Only the name is remembered here. The part stays in the package until a formula changes, see
  // dropCalculationChain().
  if (const Relationship *chain = findByType(relationships, "/calcChain"))
    m_calcChainPart = chain->target;

  m_sheet = std::make_unique<Worksheet>(m_package->read(sheetRelationship->target), sheetRelationship->target, &m_context);
  // A large sheet is compressed ahead of its first save, while the user reads.
  if (m_sheet->storedXml().size() >= kPrimedSheetSize) {
    // A sheet without cuts is not primed, because toBytes() of the package uses a piece deflater
    // only for content that has cuts.
    const std::vector<uint32_t> cuts = m_sheet->storedPieceCuts();
    if (!cuts.empty())
      m_package->prime(m_sheet->partName(), m_sheet->storedXml(), cuts);
  }
}

// A new workbook counts as modified until markSaved(), even when no cell has been touched. Sheets
// that were never opened cannot have changes and are not looked at.
bool Workbook::isModified() const
{
  if (m_new || m_sheet->isModified())
    return true;
  return std::any_of(m_otherSheets.begin(), m_otherSheets.end(), [](const OtherSheet &o) { return o.sheet->isModified(); });
}

// Returns null when no sheet has this name, and throws when the name exists but leads to no
// worksheet part. The Worksheet lives on the heap, so the returned pointer stays valid when
// m_otherSheets grows.
Worksheet *Workbook::sheetNamed(const QString &name)
{
  // The sheets already open are tried first. Reading such a sheet from the package again would
  // give a second copy without the changes made to the first.
  if (name.compare(m_sheetName, Qt::CaseInsensitive) == 0)
    return m_sheet.get();
  for (OtherSheet &other : m_otherSheets)
    if (name.compare(other.name, Qt::CaseInsensitive) == 0)
      return other.sheet.get();

  pugi::xml_document workbook;
  parseXml(workbook, m_package->read(m_workbookPart), m_workbookPart);
  const pugi::xml_node root = workbook.document_element();
  const XmlNames names(root, ns::kMain, ns::kMainStrict);
  pugi::xml_node found;
  forEachChild(names, names.child(root, "sheets"), "sheet", [&](pugi::xml_node s) {
    // Testing found first keeps the earliest match.
    if (!found && name.compare(fromUtf8(s.attribute("name").value()), Qt::CaseInsensitive) == 0)
      found = s;
  });
  if (!found)
    return nullptr;
  const std::string id = namespacedAttribute(found, ns::kRelationships, ns::kRelationshipsStrict, "id").value();
  const std::vector<Relationship> relationships = m_package->relationships(m_workbookPart);
  auto relationship = std::find_if(relationships.begin(), relationships.end(),
                                   [&](const Relationship &r) { return r.id == id && !r.external; });
  if (relationship == relationships.end())
    throw WorkbookError("the workbook's sheet \"" + name.toStdString() + "\" has no part");
  if (!endsWith(relationship->type, "/worksheet"))
    throw WorkbookError("the sheet \"" + name.toStdString() + "\" is not a worksheet");
  // The name is stored as the workbook spells it, not as the caller typed it. The null array says
  // that the sheet has not been written by a save.
  m_otherSheets.push_back({fromUtf8(found.attribute("name").value()),
                           std::make_unique<Worksheet>(m_package->read(relationship->target), relationship->target, &m_context),
                           QByteArray()});
  return m_otherSheets.back().sheet.get();
}

// Adding a sheet touches four parts: the workbook's sheet list, its relationships, the content
// types and the sheet itself. The first three are edited as documents in memory, and the writes
// follow together at the end.
Worksheet &Workbook::addSheet(const QString &name)
{
  static const QString kForbidden = QStringLiteral(":\\/?*[]");
  // These are Excel's own rules for sheet names. size() counts UTF-16 units, so a character
  // outside the basic plane uses two of the 31.
  if (name.isEmpty() || name.size() > 31 || std::any_of(name.begin(), name.end(), [](QChar c) { return kForbidden.contains(c); }) ||
      name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
    throw WorkbookError("\"" + name.toStdString() + "\" is no sheet name");
  // This also throws for a name held by a sheet that is not a worksheet, so such a name is refused
  // as well.
  if (sheetNamed(name))
    throw WorkbookError("the workbook has a sheet \"" + name.toStdString() + "\" already");

  // Everything is worked out before the package changes, so that a failure
  // leaves it as it was.
  pugi::xml_document workbook;
  parseXml(workbook, m_package->read(m_workbookPart), m_workbookPart);
  pugi::xml_node root = workbook.document_element();
  const XmlNames names(root, ns::kMain, ns::kMainStrict);
  pugi::xml_node sheets = names.child(root, "sheets");
  // Sheet ids have to be unique but may have gaps: with ids 1 and 4 in use the new sheet gets 5.
  unsigned sheetId = 0;
  forEachChild(names, sheets, "sheet", [&](pugi::xml_node s) { sheetId = std::max(sheetId, s.attribute("sheetId").as_uint(0)); });

  std::string partName;
  std::string target;
  // Takes the first free number. With sheet1.xml and sheet2.xml present, n stops at 3. The target
  // is kept relative to the workbook part, and resolving it gives the name that contains() checks
  // and the package stores.
  for (int n = 1; partName.empty() || m_package->contains(partName); ++n) {
    target = "worksheets/sheet" + std::to_string(n) + ".xml";
    partName = Package::resolveTarget(m_workbookPart, target);
  }

  const std::string relsPart = Package::relationshipsPartName(m_workbookPart);
  pugi::xml_document rels;
  parseXml(rels, m_package->read(relsPart), relsPart);
  const XmlNames relNames(rels.document_element(), ns::kPackageRelationships);
  std::string relationshipId;
  // Ids need to be unique only within this relationship part. With rId1 and rId3 taken, the first
  // free one is rId2.
  for (int n = 1; relationshipId.empty(); ++n) {
    const std::string candidate = "rId" + std::to_string(n);
    bool taken = false;
    forEachChild(relNames, rels.document_element(), "Relationship",
                 [&](pugi::xml_node r) { taken = taken || candidate == r.attribute("Id").value(); });
    if (!taken)
      relationshipId = candidate;
  }
  pugi::xml_node relationship = rels.document_element().append_child(relNames.qualified("Relationship").c_str());
  relationship.append_attribute("Id") = relationshipId.c_str();
  relationship.append_attribute("Type") = kWorksheetType;
  relationship.append_attribute("Target") = target.c_str();

  // The r:id attribute needs a prefix bound to the relationships namespace.
  std::string rPrefix;
  // Skipping the six characters of "xmlns:" leaves the prefix, so xmlns:r gives "r". Only prefixes
  // declared on the root count, as those are in scope for a new sheet element.
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute())
    if (std::strncmp(a.name(), "xmlns:", 6) == 0 &&
        (std::strcmp(a.value(), ns::kRelationships) == 0 || std::strcmp(a.value(), ns::kRelationshipsStrict) == 0))
      rPrefix = a.name() + 6;
  // When the root already binds "r" to some other namespace, a different prefix is needed, because
  // an element cannot carry the same attribute twice.
  if (rPrefix.empty()) {
    // openpyxl binds it on each <sheet>, not on the root.
    rPrefix = root.attribute("xmlns:r") ? "velinde-r" : "r";
    root.append_attribute(("xmlns:" + rPrefix).c_str()) = ns::kRelationships;
  }
  pugi::xml_node sheet = sheets.append_child(names.qualified("sheet").c_str());
  sheet.append_attribute("name") = name.toUtf8().constData();
  sheet.append_attribute("sheetId") = sheetId + 1;
  sheet.append_attribute((rPrefix + ":id").c_str()) = relationshipId.c_str();

  const std::string typesPart = "[Content_Types].xml";
  pugi::xml_document types;
  parseXml(types, m_package->read(typesPart), typesPart);
  const XmlNames typeNames(types.document_element(), ns::kContentTypes);
  pugi::xml_node override = types.document_element().append_child(typeNames.qualified("Override").c_str());
  // Content types name parts with a leading "/", unlike the names used by Package.
  override.append_attribute("PartName") = ("/" + partName).c_str();
  override.append_attribute("ContentType") = kWorksheetContentType;

  // Built before the first write, since parsing may throw and the package has to be untouched in
  // that case.
  auto added = std::make_unique<Worksheet>(QByteArray(kEmptySheet), partName, &m_context);
  m_package->write(m_workbookPart, serializeXml(workbook));
  m_package->write(relsPart, serializeXml(rels));
  m_package->write(typesPart, serializeXml(types));
  m_package->write(partName, QByteArray(kEmptySheet));
  m_otherSheets.push_back({name, std::move(added), QByteArray()});
  // The reference is to the heap object, so it stays valid when more sheets are added.
  return *m_otherSheets.back().sheet;
}

// The calculation chain lists the cells that hold formulas. Once formulas have changed it may name
// cells that have none, which Excel reports as damage, whereas a missing chain is rebuilt on
// opening. The part, its relationship and its content type have to go together.
void Workbook::dropCalculationChain()
{
  if (m_calcChainPart.empty())
    return;
  // Everything is worked out before the package changes, so that a failure
  // leaves it as it was.

  // Its relationship from the workbook...
  const std::string relsPart = Package::relationshipsPartName(m_workbookPart);
  pugi::xml_document rels;
  parseXml(rels, m_package->read(relsPart), relsPart);
  const XmlNames relNames(rels.document_element(), ns::kPackageRelationships);
  // Nodes are collected first and removed afterwards, because removing a node during the walk
  // would cut off the way to its next sibling.
  std::vector<pugi::xml_node> doomed;
  forEachChild(relNames, rels.document_element(), "Relationship", [&](pugi::xml_node r) {
    if (endsWith(r.attribute("Type").value(), "/calcChain"))
      doomed.push_back(r);
  });
  for (pugi::xml_node r : doomed)
    rels.document_element().remove_child(r);
  const QByteArray newRels = serializeXml(rels);

  // ...and its content type, when it has one of its own. A package whose
  // content types cannot be read (which spreadsheet programs refuse anyway)
  // keeps them as they are: they are not ours to repair.
  const std::string typesPart = "[Content_Types].xml";
  // Stays null when the content types cannot be parsed, and the write below is then skipped.
  QByteArray newTypes;
  try {
    pugi::xml_document types;
    parseXml(types, m_package->read(typesPart), typesPart);
    const XmlNames typeNames(types.document_element(), ns::kContentTypes);
    doomed.clear();
    // An Override names its part with a leading "/", which m_calcChainPart does not have.
    const std::string partName = "/" + m_calcChainPart;
    forEachChild(typeNames, types.document_element(), "Override", [&](pugi::xml_node o) {
      const std::string name = o.attribute("PartName").value();
      if (name.size() == partName.size() &&
          std::equal(name.begin(), name.end(), partName.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        doomed.push_back(o);
    });
    for (pugi::xml_node o : doomed)
      types.document_element().remove_child(o);
    newTypes = serializeXml(types);
  } catch (const WorkbookError &) {
  }

  m_package->remove(m_calcChainPart);
  m_package->write(relsPart, newRels);
  if (!newTypes.isNull())
    m_package->write(typesPart, newTypes);
  // With the name gone, later calls return at once.
  m_calcChainPart.clear();
}

// Brings the package up to date and returns its bytes, but leaves the sheets marked as modified.
// The caller stores the bytes and then calls markSaved(); if storing fails, the changes still
// count as unsaved.
QByteArray Workbook::toBytes()
{
  // clear() makes the array null, which markSaved() reads as "not written by the last toBytes()".
  m_savedSheet.clear();
  if (m_sheet->isModified()) {
    // The exact XML is kept so that markSaved() can hand the sheet the text that was stored. The
    // cuts are offsets into this same text, so both go to the package together.
    m_savedSheet = m_sheet->toXml();
    m_package->write(m_sheet->partName(), m_savedSheet, m_sheet->pieceCuts());
  }
  bool formulasChanged = m_sheet->formulasChanged();
  for (OtherSheet &other : m_otherSheets) {
    other.saved.clear();
    if (other.sheet->isModified()) {
      other.saved = other.sheet->toXml();
      m_package->write(other.sheet->partName(), other.saved, other.sheet->pieceCuts());
    }
    // The chain covers the whole workbook, so a formula change in any open sheet is enough to drop
    // it.
    formulasChanged = formulasChanged || other.sheet->formulasChanged();
  }
  if (formulasChanged)
    dropCalculationChain();
  return m_package->toBytes();
}

// Expects the bytes returned by the latest toBytes(). adopt() comes first because it can throw,
// and the sheets then keep their modified state.
void Workbook::markSaved(QByteArray bytes)
{
  m_package->adopt(std::move(bytes));
  if (!m_savedSheet.isNull())
    m_sheet->markSaved(m_savedSheet);
  m_savedSheet.clear();
  for (OtherSheet &other : m_otherSheets) {
    // Sheets that the save did not write have a null array here and are left alone.
    if (!other.saved.isNull())
      other.sheet->markSaved(other.saved);
    other.saved.clear();
  }
  m_new = false;
}

} // namespace xlsx
