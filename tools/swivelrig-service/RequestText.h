#pragma once
// A request or reply text of the mount protocol as pairs: split at "&", each
// pair at its first "=". A key may occur more than once (a param can carry
// pairs of its own); Find gives the first.
//
// Thread rule: a value; any thread. Lock rule: none.
#include <string>
#include <utility>
#include <vector>

namespace swivelrig {

inline constexpr std::size_t kMaxRequestPairs = 512;

class RequestText {
public:
    explicit RequestText(const std::string& text);

    // The value of the first pair with this key; null when none.
    const std::string* Find(const std::string& key) const;
    std::size_t size() const { return m_pairs.size(); }
    bool truncated() const { return m_truncated; }

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
    bool m_truncated = false;
};

}  // namespace swivelrig
