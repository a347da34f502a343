// Relationships parts ("_rels/.rels" for the package, "<folder>/_rels/<part>.rels"
// for a part): how parts point at each other. Part names carry no leading "/";
// absolute relationship targets do.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "workbook/part.h"

namespace zarvane::workbook {

class Workbook;

inline constexpr std::string_view kPackageRelationshipsPart = "_rels/.rels";

inline constexpr std::string_view kOfficeDocumentRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

// The Transitional relationship type of that name, e.g. "worksheet".
std::string relationshipType(std::string_view name);

// The relationships part that belongs to a part: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string relationshipsPartOf(std::string_view partName);

// The part name a relationship target points at, from the part that holds the
// relationship: absolute targets start at the package root, relative ones at
// the source part's folder; "." and ".." elements are resolved. Empty for a
// target that leaves the package.
std::string resolveTarget(std::string_view sourcePart, std::string_view target);

// The workbook part named by the package relationships (Transitional type,
// internal target); empty when there is none.
std::string officeDocumentPart(const Workbook& workbook);

// Removes from the relationships of sourcePart (held in rels) every internal
// relationship whose target is targetPart.
void removeRelationshipsTo(XmlPart& rels, std::string_view sourcePart, std::string_view targetPart);

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
};

// A relationships part holding these relationships, in order.
XmlPart newRelationships(std::span<const Relationship> relationships);

// The package relationships of a new workbook: the workbook, the core and the
// extended properties.
XmlPart newPackageRelationships();

}  // namespace zarvane::workbook
