/*
 * Walks folder trees to report their entries, find files by extension and add up sizes. The search
 * is a block run by the enumeration, which recurses, follows links and stops as soon as a block
 * returns false. The size count goes its own way with a list of pending paths and does not follow
 * links, so it needs no guard against loops.
 */
#include "framework/categories/KRFileManager.h"

#include <algorithm>
#include <deque>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "framework/text/KRString.h"

namespace {

std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // Keeping these two would lead a walk back into the same folder or up into its parent.
        if (n != "." && n != "..") names.push_back(std::move(n));
    }
    closedir(d);
    // readdir promises no order; sorting makes walks of an unchanged folder repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

using FolderId = std::pair<dev_t, ino_t>;

bool walk(const std::string& folder, const os::Value& param, const KRFileManager::EnumBlock& block,
          std::set<FolderId>& active) {
    struct stat st {};
    // A folder that cannot be read counts as walked, because false is kept for a block that asked
    // to stop.
    if (stat(folder.c_str(), &st) != 0) return true;
    FolderId id{st.st_dev, st.st_ino};
    if (!active.insert(id).second) return true;  // a link back into a folder being walked
    bool result = true;
    for (const std::string& name : listFolder(folder)) {
        std::string full = join(folder, name);
        struct stat es {};
        // stat follows links, so a link to a folder is walked like a folder, while a broken link
        // is reported as a plain entry.
        bool isFolder = stat(full.c_str(), &es) == 0 && S_ISDIR(es.st_mode);
        // The block hears of a folder before its contents, and its false ends the walk at every
        // level above.
        if (!block(folder, name, isFolder, param)) {
            result = false;
            break;
        }
        if (isFolder && !walk(full, param, block, active)) {
            result = false;
            break;
        }
    }
    // The set holds just the folders on the way down to the current one. A folder reached by two
    // separate links is therefore walked twice, and only a loop is cut.
    active.erase(id);
    return result;
}

std::string lower(const std::string& s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

} // namespace

bool KRFileManager::enumFilesWithPath_userParam_block(const std::string& path, const os::Value& userParam,
                                                      const EnumBlock& block) {
    std::set<FolderId> active;
    return walk(path, userParam, block, active);
}

std::optional<std::vector<std::string>> KRFileManager::getFilesWithRootFolder_fileTypes_ignoringCase(
    const std::string& root, const std::vector<std::string>& fileTypes, bool ignoringCase) {
    std::vector<std::string> found;
    found.reserve(8);
    enumFilesWithPath_userParam_block(root, {}, [&](const std::string& folder, const std::string& name, bool,
                                                    const os::Value&) {
        // The match includes the dot, so types must be given as ".png". "a.tar.gz" yields ".gz",
        // and a name without a dot is passed over.
        auto ext = KRString::regexpFirstMatch(name, "\\.[^\\.]+$");
        if (!ext) return true;
        for (const std::string& type : fileTypes) {
            bool same = ignoringCase ? lower(*ext) == lower(type) : *ext == type;
            if (same) {
                found.push_back(folder + "/" + name);
                // Stops at the first match, so a type listed twice does not add the path twice.
                break;
            }
        }
        return true;
    });
    if (found.empty()) return std::nullopt;
    return found;
}

std::uint64_t KRFileManager::fileSizeAtPath(const std::string& path) {
    struct stat st {};
    // lstat measures a link itself, not its target. A missing file gives 0, just as an empty one
    // does.
    if (lstat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t KRFileManager::folderSizeWithPath_type(const std::string& path, int type) {
    if (type != 0 && type != 1) return 0;
    std::uint64_t sum = 0;
    std::deque<std::string> pending{path};
    while (!pending.empty()) {
        std::string p = std::move(pending.front());
        pending.pop_front();
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Each entry goes to the front, in listing order.
            for (const std::string& name : listFolder(p)) pending.push_front(join(p, name));
            continue;
        }
        // Type 0 adds the disk space taken, in units of 512 bytes, and type 1 the length. A 1-byte
        // file holding 8 such units adds 4096 or 1. Folders add nothing themselves.
        sum += type == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : static_cast<std::uint64_t>(st.st_size);
    }
    return sum;
}
