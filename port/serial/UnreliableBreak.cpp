/*
 * Both queries search the one adapter table for an entry that begins the given name; they differ
 * in the column read and in whether case counts.
 */
#include "port/serial/UnreliableBreak.h"

#include <algorithm>
#include <cctype>

namespace drelvan {

namespace {

bool StartsWith(std::string_view name, std::string_view start, bool ignoreCase) {
  // This has to come first: std::equal reads as many characters of name as start has.
  if (name.size() < start.size()) return false;
  return std::equal(start.begin(), start.end(), name.begin(), [&](char a, char b) {
    // The casts matter because std::tolower is undefined for a negative char.
    return ignoreCase ? std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b))
                      : a == b;
  });
}

}  // namespace

bool LinuxDriverBreakUnreliable(std::string_view driver) {
  return std::any_of(std::begin(UnreliableBreakAdapters), std::end(UnreliableBreakAdapters),
                     [&](const UnreliableBreakAdapter& adapter) { return StartsWith(driver, adapter.linuxDriver, false); });
}

bool WindowsServiceBreakUnreliable(std::string_view service) {
  return std::any_of(std::begin(UnreliableBreakAdapters), std::end(UnreliableBreakAdapters),
                     [&](const UnreliableBreakAdapter& adapter) { return StartsWith(service, adapter.windowsService, true); });
}

}  // namespace drelvan
