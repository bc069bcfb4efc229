#pragma once
// Names for media identifiers, and from them the labels that the output
// settings dialog shows for a camera's stream types.
//
// The table pairs identifiers with their published names, in groups:
// media subtypes first, then media types, the Windows Media types, subtypes,
// format and script types, pin categories, classes, format types, time
// formats, property sets, kernel-streaming categories, interfaces and the
// search directions. Several names share one identifier (the Windows Media
// subtypes repeat the media subtypes); the first entry wins.
//
// Thread rule: the table is constant; any thread. Lock rule: none.
#include <optional>
#include <span>
#include <string>

#include "platform/media/Guid.h"

inline constexpr std::size_t kNamedIdentifierCount = 362;
inline constexpr const char* kSubtypeNamePrefix = "MEDIASUBTYPE_";

struct NamedIdentifier {
    const char* name;
    platform::GUID id;
};

std::span<const NamedIdentifier> NamedIdentifiers();

// The text after the first "MEDIASUBTYPE_" in the name of the first entry
// whose identifier is `subtype`; none when no entry has it or that entry is
// not a subtype's (such a subtype is not offered to the user).
std::optional<std::string> SubtypeLabel(const platform::GUID& subtype);
