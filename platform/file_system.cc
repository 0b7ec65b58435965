/*
 * Judges names and times from their values alone, without looking into a folder. The
 * temporary-name test cuts a name into stem, digits and extension and hands the two ends to the
 * wildcard matcher. The date conversion stands apart, leaving the zone rules to the C library.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace rivelo {
namespace {

bool Same(char a, char b, bool ignore_case) {
  if (!ignore_case) return a == b;
  // The casts are needed because tolower is undefined for negative char values other than EOF.
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask, bool ignore_case) {
  // Iterative matcher with one backtrack point for the last "*": linear in
  // practice and never recursive, whatever the mask.
  std::size_t n = 0, m = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || Same(mask[m], name[n], ignore_case))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one more byte and retries: with "*ab" on "aab", b fails against
      // the second a, so matching restarts at n = 1.
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool HasTempNameForm(std::string_view name, std::string_view prefix) {
  const std::string_view stem = prefix.substr(0, 3);
  constexpr std::string_view kExtension = ".TMP";
  // Ensures at least one digit and keeps the subtraction below from wrapping.
  if (name.size() < stem.size() + kExtension.size() + 1) return false;
  const std::string_view digits = name.substr(stem.size(), name.size() - stem.size() - kExtension.size());
  return digits.size() <= 8 && MatchesMask(name.substr(0, stem.size()), stem, /*ignore_case=*/true) &&
         MatchesMask(name.substr(name.size() - kExtension.size()), kExtension, /*ignore_case=*/true) &&
         std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::optional<std::int64_t> DosDateTimeToUnix(std::int32_t dos_date_time) {
  const auto v = static_cast<std::uint32_t>(dos_date_time);
  const unsigned date = v >> 16, time = v & 0xFFFF;
  std::tm tm{};
  // The field counts from 1980, tm from 1900: date 0x5A21 gives 45 + 80 = 125, so 2025.
  tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
  // Tested before mktime, which would carry such values over; a seconds field of 30 becomes 60 and
  // is refused.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
    return std::nullopt;
  tm.tm_isdst = -1;  // let the zone rules decide, as local time is meant
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

}  // namespace rivelo
