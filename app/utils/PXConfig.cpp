/*
 * Answers a settings lookup by searching three maps under one mutex, from values given by set()
 * through the loaded file to registered defaults. Every change to a map also raises an atomic
 * generation counter, so a caller can keep what it read and compare one number instead of taking
 * the lock.
 */
#include "app/utils/PXConfig.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "os/core/SettingsFile.h"
#include "os/core/Text.h"

PXConfig& PXConfig::shared() {
    // Function-local so that defaults registered during static initialisation
    // of other translation units always find a constructed object; never destroyed,
    // so work on the global queue may still read settings while the process exits.
    static auto* instance = new PXConfig;
    return *instance;
}

void PXConfig::registerDefault(const std::string& key, const std::string& value) {
    PXConfig& c = shared();
    std::lock_guard<std::mutex> lock(c.mutex_);
    c.defaults_[key] = value;
    // Raised after the write and still under the lock. A caller that keeps values should read the
    // generation before the value: a change in between then only causes one more read, while the
    // other order could keep an old value under the new number.
    c.generation_.fetch_add(1, std::memory_order_release);
}

std::string PXConfig::get(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Holding the key decides, not having text: an override of "" hides the file's value.
    if (auto it = overrides_.find(key); it != overrides_.end()) return it->second;
    if (auto it = file_.find(key); it != file_.end()) return it->second;
    if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
    return {};
}

bool PXConfig::has(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return overrides_.count(key) || file_.count(key) || defaults_.count(key);
}

int PXConfig::getInt(const std::string& key, int fallback) const {
    std::string v = os::text::trimmed(get(key));
    if (v.empty()) return fallback;
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    // The whole text must be a number: "12" gives 12, but "12px" stops at "p" and gives the
    // fallback.
    if (errno != 0 || end == v.c_str() || *end != '\0' || n < INT_MIN || n > INT_MAX)
        return fallback;
    return static_cast<int>(n);
}

void PXConfig::set(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_[key] = value;
    generation_.fetch_add(1, std::memory_order_release);
}

void PXConfig::unset(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_.erase(key);
    generation_.fetch_add(1, std::memory_order_release);
}

bool PXConfig::loadFile(const std::string& path) {
    // Read before locking, so other threads' lookups never wait for the disk.
    auto values = os::readSettingsFile(path);
    if (!values) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = std::move(*values);
    generation_.fetch_add(1, std::memory_order_release);
    return true;
}
