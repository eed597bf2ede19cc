// The list-file parser: one function over a buffer of bytes that checks the markup and records
// the elements. No I/O, no allocation per node; what it finds are offsets into the buffer.
//
// What it accepts, byte for byte (any other input fails with EXmlError):
// - Before the root element: white space (space, tab, CR, LF), comments, the XML declaration
//   ("<?xml ...?>"), "xml-stylesheet" processing instructions and DOCTYPE declarations (an
//   internal subset is skipped, its entity declarations are not applied), in any order; the
//   contents of the declaration and the instructions are not looked at. Any other byte there
//   fails, a UTF-8 byte order mark included. A buffer of white space alone, or empty, has no root
//   and is not an error; a prolog with markup but no root element is (a body cut short).
// - Elements with attributes (name = quoted value; '>' may stand inside the quotes, '<' may not;
//   references in values are checked, never applied; a repeated attribute name is not looked
//   for). End tags must match their start tags, byte for byte. Elements nested deeper than
//   kMaxDepth fail.
// - Inside elements: text, references, comments, CDATA sections and processing instructions.
//   References are the five named entities in any letter case ("&amp;", "&AMP;") and numeric
//   references, decimal ("&#65;") or hexadecimal after a lower-case "&#x" ("&#x41;"); a numeric
//   reference stands for one byte, the low eight bits of its number. An unknown entity, a bare
//   "&" or a reference without its ";" is malformed.
// - Everything after the root element's end tag is ignored, whatever it is.
//
// An element's value is its text when it holds text alone: no child element, comment, CDATA
// section or processing instruction anywhere between its tags. Then the value runs from the first
// byte that is not white space up to the end tag; leading white space is dropped, trailing white
// space (line breaks included, CR LF kept as written) stays, and references are decoded. An
// element that holds any other node has the empty value, so text mixed with a comment gives an
// empty value as a CDATA section does. White space produced by a reference ("&#32;") is text, not
// leading white space.
#pragma once

#include <span>
#include <vector>

#include "platform/xml/xml_document.h"

namespace vornak::xml {

// Parses `text` and appends its elements to `elements`, root first, each element before its
// children (elements[0] is the root when there is one). References inside element values are
// decoded in place, over the bytes they were written with, and the records' value offsets point
// at the decoded bytes. Throws EXmlError with the line and column of the fault. `text` must be
// shorter than 4 GiB.
void ParseDocumentInPlace(std::span<char> text, std::vector<TXmlElementRecord>& elements);

}  // namespace vornak::xml
