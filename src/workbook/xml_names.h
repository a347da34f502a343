// Element names with namespaces. pugixml keeps a name as written ("ns0:Types"
// or "Types"); the namespace it stands for follows from the xmlns declarations
// in scope, and other tools bind whatever prefixes they like. So names in
// parsed parts are matched as a namespace URI and a local name, and an element
// added to a parsed part is written with its parent's prefix, which puts it in
// the parent's namespace.
#pragma once

#include <string_view>

#include <pugixml.hpp>

namespace zarvane::workbook {

struct XmlName {
  std::string_view uri;    // empty: no namespace
  std::string_view local;  // the name without its prefix
};

// The URI that the element's prefix, or the default namespace when it has
// none, is bound to where the element stands; empty for no namespace or an
// unbound prefix. Points into the declaring attribute's value.
std::string_view namespaceUri(pugi::xml_node element);

// Whether node is an element of that name.
bool hasName(pugi::xml_node node, XmlName name);

// The first child element of parent, or the next sibling element after node,
// of that name; null when there is none.
pugi::xml_node firstElement(pugi::xml_node parent, XmlName name);
pugi::xml_node nextElement(pugi::xml_node node, XmlName name);

// A new element called local in parent's namespace, placed after `after`, or
// as parent's first child when `after` is null.
pugi::xml_node insertElementAfter(pugi::xml_node parent, std::string_view local, pugi::xml_node after);

}  // namespace zarvane::workbook
