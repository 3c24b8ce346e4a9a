// The fetch's XML documents (StationXML, QuakeML) through libxml2's tree:
// parsed without network access or entity expansion, elements matched by
// namespace and local name (never by prefix), texts trimmed. Internal to the
// fetch library.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/result.hpp"

namespace quon::fetch::xml {

struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Document = std::unique_ptr<xmlDoc, DocDeleter>;

// The parsed document, or "not well-formed XML: line N: <reason>".
Result<Document> parse(std::string_view text);

std::string trimmed(std::string_view s);

bool isElement(const xmlNode* n, const char* ns, const char* local);
std::vector<const xmlNode*> children(const xmlNode* parent, const char* ns, const char* local);
const xmlNode* child(const xmlNode* parent, const char* ns, const char* local);
// The element's whole text, trimmed ("" for none).
std::string text(const xmlNode* n);
std::optional<std::string> attribute(const xmlNode* n, const char* name);

// "root element X in <namespace>" for messages about the wrong document.
std::string describeRoot(const xmlNode* root);

// "" when `doc` validates against the XML Schema at `schemaPath`, else
// "does not validate against <schema>: line N: <reason>".
std::string validationError(const xmlDoc* doc, const std::string& schemaPath);

}  // namespace quon::fetch::xml
