#include "workbook/xml_names.h"

#include <string>

namespace zarvane::workbook {
namespace {

std::string_view prefixOf(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::string_view localOf(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// "xmlns" declares the default namespace, "xmlns:p" the prefix p.
bool declares(std::string_view attribute, std::string_view prefix) {
  if (!attribute.starts_with("xmlns")) return false;
  attribute.remove_prefix(5);
  if (prefix.empty()) return attribute.empty();
  return attribute.size() == prefix.size() + 1 && attribute.front() == ':' && attribute.substr(1) == prefix;
}

}  // namespace

std::string_view namespaceUri(pugi::xml_node element) {
  const std::string_view prefix = prefixOf(element.name());
  // The nearest declaration wins; a loop, not recursion, whatever the depth.
  for (pugi::xml_node scope = element; scope.type() == pugi::node_element; scope = scope.parent()) {
    for (pugi::xml_attribute attribute : scope.attributes()) {
      if (declares(attribute.name(), prefix)) return attribute.value();
    }
  }
  return {};
}

bool hasName(pugi::xml_node node, XmlName name) {
  return node.type() == pugi::node_element && localOf(node.name()) == name.local && namespaceUri(node) == name.uri;
}

pugi::xml_node firstElement(pugi::xml_node parent, XmlName name) {
  pugi::xml_node node = parent.first_child();
  return hasName(node, name) ? node : nextElement(node, name);
}

pugi::xml_node nextElement(pugi::xml_node node, XmlName name) {
  if (node) node = node.next_sibling();
  while (node && !hasName(node, name)) node = node.next_sibling();
  return node;
}

pugi::xml_node insertElementAfter(pugi::xml_node parent, std::string_view local, pugi::xml_node after) {
  std::string qualified(prefixOf(parent.name()));
  if (!qualified.empty()) qualified.push_back(':');
  qualified.append(local);
  return after ? parent.insert_child_after(qualified.c_str(), after) : parent.prepend_child(qualified.c_str());
}

}  // namespace zarvane::workbook
