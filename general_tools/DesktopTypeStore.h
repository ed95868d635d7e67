// The shell's class keys of a document type, held by the desktop's own services (freedesktop.org):
// the type's key is a MIME type in a shared-mime-info package file, its icon a picture in the hicolor
// theme, its open command a desktop entry that opens the file, and the extension's key a glob that
// points the extension at the type; all under the user's data folder ($XDG_DATA_HOME), with the
// desktop's caches brought up to date by their own commands where they are installed, in the
// background.
#pragma once

#include "general_tools/DocumentType.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace GT {

class CDesktopTypeStore : public IClassesRootStore {
public:
    // Writes the program's icon as a PNG file at the path given; false when it cannot.
    using IconWriter = std::function<bool(const std::string& path)>;

    // The program's icon, without which nothing is registered (no icon at any index).
    void SetIconWriter(IconWriter writer) { m_iconWriter = std::move(writer); }
    // The name the desktop shows for the program's entry (the program file's name until set).
    void SetApplicationName(const std::string& name) { m_applicationName = name; }
    // The program's own folder where the store records the cache updates still to be made (a file
    // named after the tool, with kPendingSuffix, written and synced before the records change and
    // taken away when the tool succeeds); without one, a tool that fails is not run again.
    void SetStateFolder(const std::string& folder) { m_stateFolder = folder; }
    // How long a cache tool may run before it is killed (another program's FIFO among the files it
    // reads holds it without end).
    void SetCacheUpdateLimit(int milliseconds) { m_cacheUpdateLimitMs = milliseconds; }
    static constexpr int kDefaultCacheUpdateLimitMs = 10000;
    static constexpr const char* kPendingSuffix = ".pending";
    // Whether the tool's update waits to be made (its last run failed, was killed or never started).
    bool IsCacheUpdatePending(const std::string& tool) const;

    // The MIME type and the file names that a program identifier is written as.
    static std::string MimeTypeOf(const std::string& id);
    std::string DataFolder() const;
    std::string FileOfKey(const std::string& key) const;

    std::string ProgramPath() override;
    bool ProgramHasIcon(int index) override;
    bool SetValue(const std::string& key, const std::string& value) override;
    bool QueryValue(const std::string& key, std::string& value) override;
    bool KeyExists(const std::string& key) override;
    bool HasSubKey(const std::string& key) override;
    void DeleteKey(const std::string& key) override;
    // Starts update-mime-database and update-desktop-database, without waiting for them, over what
    // changed since the last call, and again where an earlier run of theirs is still pending.
    void Flush() override;

private:
    bool WriteIfChanged(const std::string& path, const std::string& contents);
    static bool IsPackage(const std::string& path);
    static bool IsApplication(const std::string& path);
    // Notes, before a record at path changes, the cache update that it calls for.
    void MarkChanging(const std::string& path);
    void MarkChanged(const std::string& path);
    // The temporary files that a killed run of the program left beside path, once per path.
    void RemoveLeftovers(const std::string& path);
    std::string PendingMarkerOf(const std::string& tool) const;
    // A cache tool's changes and runs: only the success of a run that began after the last change
    // takes its note away.
    struct CacheTool {
        std::mutex mutex;
        unsigned changes = 0;  // records changed and runs started, in turn
    };
    void UpdateCache(bool changed, const std::shared_ptr<CacheTool>& tool, const std::vector<std::string>& command);

    IconWriter m_iconWriter;
    std::string m_applicationName;
    std::string m_stateFolder;
    int m_cacheUpdateLimitMs = kDefaultCacheUpdateLimitMs;
    bool m_mimeChanged = false;
    bool m_applicationsChanged = false;
    std::shared_ptr<CacheTool> m_mimeTool = std::make_shared<CacheTool>();
    std::shared_ptr<CacheTool> m_applicationsTool = std::make_shared<CacheTool>();
    std::set<std::string> m_swept;
};

// The process-wide store that GetClassesRootStore answers.
CDesktopTypeStore& GetDesktopTypeStore();

// An argument of a desktop entry's Exec key, quoted and escaped as the entry's text holds it.
std::string QuoteDesktopExecArgument(const std::string& argument);

}  // namespace GT
