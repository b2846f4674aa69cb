#include "document/working_document.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "runtime/platform/dialogs.h"
#include "runtime/platform/files.h"
#include "runtime/platform/path.h"

namespace laurel::document {

namespace {

constexpr std::string_view kWordClass = "word.application";
constexpr std::string_view kKeyOpens = "（";
constexpr std::string_view kKeyCloses = "）.docx";

namespace fs = std::filesystem;

constexpr std::string_view kDatabaseFollows = "，";

std::string& Database() {
    static std::string database;
    return database;
}

// A kept document: the key its name carries, the database its name names ("" for none), its path.
struct Kept {
    std::string key, database, path;
};

// The key in the name of a kept document, and the database; nothing when the name carries no key.
std::optional<Kept> KeyOf(const std::string& name) {
    if (!name.ends_with(kKeyCloses)) return std::nullopt;
    const std::size_t opens = name.rfind(kKeyOpens);
    if (opens == std::string::npos) return std::nullopt;
    const std::size_t from = opens + kKeyOpens.size();
    Kept kept{name.substr(from, name.size() - kKeyCloses.size() - from), {}, {}};
    if (const std::size_t at = kept.key.rfind(kDatabaseFollows); at != std::string::npos) {
        kept.database = kept.key.substr(at + kDatabaseFollows.size());
        kept.key.resize(at);
    }
    return kept;
}

// The kept documents in `folder`.
std::vector<Kept> KeptDocuments(const std::string& folder) {
    std::vector<Kept> kept;
    std::error_code ec;
    const fs::path place = rt::FsPath(folder + "/" + kKeptFolder);
    if (!fs::is_directory(fs::symlink_status(place, ec))) return kept;
    // Stepped without exceptions: a folder that cannot be read to its end gives what was read.
    for (fs::directory_iterator it(place, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
        const std::string name = rt::PathText(it->path().filename());
        if (std::optional<Kept> one = KeyOf(name)) {
            one->path = rt::PathText(it->path());
            kept.push_back(std::move(*one));
        }
    }
    return kept;
}

// The key as the name of a kept document carries it, its characters changed as the whole name's
// were. The number before it is one no system takes for a device, so only the key's own change.
std::string KeyAsNamed(const std::string& key) {
    const std::string before = "_" + std::string(kKeyOpens);
    const std::string named = detail::DocumentName(before + key + "）");
    return named.substr(before.size(), named.size() - before.size() - kKeyCloses.size());
}

void RemoveKept(const std::string& folder, const std::function<bool(const Kept& kept)>& gone,
                const std::string& except, std::vector<std::string>* removed) {
    for (const Kept& kept : KeptDocuments(folder)) {
        const std::string& path = kept.path;
        if (!gone(kept) || (!except.empty() && rt::SameFile(path, except))) continue;
        std::error_code ec;
        if (fs::remove(rt::FsPath(path), ec) && removed != nullptr) removed->push_back(path);
    }
    std::error_code ec;
    fs::remove(rt::FsPath(folder + "/" + kKeptFolder), ec);  // once empty
}

}  // namespace

std::vector<std::string> RemoveKeptDocuments(const std::string& folder, const std::string& key,
                                             const std::string& except) {
    std::vector<std::string> removed;
    const std::string named = KeyAsNamed(key);
    RemoveKept(
        folder,
        [&named](const Kept& kept) {
            // Keys repeat across databases: one kept before documents named theirs may be another
            // database's, whose recommendation is still there, and is left for the user.
            return kept.key == named && !kept.database.empty() && kept.database == Database();
        },
        except, &removed);
    return removed;
}

void TidyKeptDocuments(const std::string& folder, const std::vector<std::string>& keys) {
    std::set<std::string> held;
    for (const std::string& key : keys) held.insert(KeyAsNamed(key));
    RemoveKept(
        folder,
        [&held](const Kept& kept) { return kept.database == Database() && held.count(kept.key) == 0; }, {},
        nullptr);
}

void SetKeptDocumentsDatabase(std::string database) {
    Database() = std::move(database);
}

std::string KeptDocumentsDatabase() {
    return Database();
}

bool Attach(rt::word::Application& word) {
    if (word.ConnectToObject("", kWordClass) == 0) return true;
    const long status = word.ConnectToNewObject(kWordClass);
    if (status == 0) return true;
    rt::MessageBox("错误", "启动word错误: " + std::to_string(status), rt::Icon::StopSign);
    return false;
}

}  // namespace laurel::document
