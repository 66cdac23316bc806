/*
 * Splits and compares paths, parses hexadecimal text and builds random or repeated strings. The
 * common-root function compares the lists made by the path splitter, and the parser reads each
 * character through a small digit helper. Input that leaves nothing to work on gives an empty
 * optional, or 0 from the parser.
 */
#include "framework/text/KRTextFunctions.h"

#include <cstdlib>

#include "os/system/Sandbox.h"

std::vector<std::string> KRPathComponents(std::string_view path) {
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    if (path.front() == '/') parts.emplace_back("/");
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        std::size_t start = i;
        while (i < path.size() && path[i] != '/') ++i;
        // A doubled or trailing slash leaves start equal to i, so no empty name is added: "/a//b/"
        // gives "/", "a", "b".
        if (i > start) parts.emplace_back(path.substr(start, i - start));
    }
    return parts;
}

std::optional<std::string> KRCommonRootPath(std::string_view a, std::string_view b) {
    auto pa = KRPathComponents(a);
    auto pb = KRPathComponents(b);
    if (pa.empty() || pb.empty()) return std::nullopt;
    std::string root;
    root.reserve(1024);
    std::size_t n = std::min(pa.size(), pb.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The walk follows A's components: A's root marker is passed over.
        if (pa[i] == "/") continue;
        // Names are compared at equal indexes and the first difference ends the root: "/a/b/c" and
        // "/a/b/d" give "/a/b".
        if (pa[i] != pb[i]) break;
        root += "/";
        root += pa[i];
    }
    if (root.empty()) return std::nullopt;
    return root;
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::uint64_t KRHexToUInt64(std::string_view t) {
    if (t.size() > 1) {
        if (t[0] == '#') {
            t.remove_prefix(1);
        } else if (t.size() >= 3 && t[0] == '0' && t[1] == 'x') {
            t.remove_prefix(2);
        }
    }
    if (t.empty()) return 0;
    std::uint64_t v = 0;
    // Sixteen digits of 4 bits fill the 64-bit result; characters after them are not checked.
    // "#1F" gives 1, then 1 * 16 + 15 = 31.
    for (std::size_t i = 0; i < t.size() && i < 16; ++i) {
        int d = hexDigit(t[i]);
        if (d < 0) return 0;
        v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    return v;
}

// A path that is just "/" keeps its one character.
std::string KRCachesDirectory() {
    // The application's caches folder in its sandbox (Library/Caches).
    std::string dir = os::Sandbox::cachesDirectory();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::optional<std::string> KRRandomCharString(std::string_view alphabet, std::size_t n) {
    if (alphabet.empty()) return std::nullopt;
    std::string s(n, '\0');
    for (auto& c : s) c = alphabet[arc4random() % alphabet.size()];
    return s;
}

std::optional<std::string> KRRandomTripletString(std::string_view keys, std::size_t n) {
    std::size_t groups = keys.size() / 3;
    if (groups == 0) return std::nullopt;
    std::string s;
    s.reserve(n * 3);
    // Seven bytes of keys make two groups, so each draw starts at offset 0 or 3.
    for (std::size_t i = 0; i < n; ++i) s.append(keys.substr((arc4random() % groups) * 3, 3));
    return s;
}

std::optional<std::string> KRRepeatedCharString(std::size_t n, char c) {
    if (n == 0) return std::nullopt;
    return std::string(n, c);
}
