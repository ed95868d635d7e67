#include "app/card/SongFiles.h"

#include "app/card/Domain.h"
#include "general_tools/Paths.h"
#include "general_tools/StringFunctions.h"

std::string SpellingKey(const std::string& path) {
    std::string key;
    key.reserve(path.size() + 1);
    for (std::string::size_type start = 0; start <= path.size();) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start && !(end - start == 1 && path[start] == '.')) key.append("/").append(path, start, end - start);
        start = end + 1;
    }
    return GT::ToUpper(key);
}

CSongFiles::CSongFiles(const ISongLists& document, const std::string& drive) : m_document(document) {
    CDomain& domain = CDomain::GetInstance();
    const CSlotTable& slots = document.GetSlots();
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        if (!slots[slot] || !slots[slot]->IsUsed()) continue;
        const GT::CPathParts parts(drive + slots[slot]->GetPath(), '/');
        for (const std::string& extension : {parts.extension, domain.GetIconExtension(), domain.GetQ3sExtension()}) {
            const std::string path = parts.directory + parts.title + extension;
            const std::string key = SpellingKey(path);
            m_bySpelling.emplace(key, m_files.size());
            m_byFolder.emplace(GT::CPathParts(key, '/').directory, m_files.size());
            m_files.push_back(CFile{static_cast<int>(slot), path});
        }
    }
}

bool CSongFiles::IsAnotherSongsFile(const std::string& path, int slot) const {
    const auto another = [this, slot](size_t file) {
        const int other = m_files[file].slot;
        const CSongPointer song = m_document.GetSong(other);
        return other != slot && song && song->IsUsed();
    };
    const std::string key = SpellingKey(path);
    const auto spelt = m_bySpelling.equal_range(key);
    for (auto it = spelt.first; it != spelt.second; ++it)
        if (another(it->second)) return true;
    GT::CFileIdentity identity;
    if (!GT::GetFileIdentity(path, identity)) return false;
    LearnIdentities(GT::CPathParts(key, '/').directory);
    const auto same = m_byIdentity.equal_range(identity);
    for (auto it = same.first; it != same.second; ++it)
        if (another(it->second)) return true;
    return false;
}

void CSongFiles::LearnIdentities(const std::string& folder) const {
    if (!m_learntFolders.insert(folder).second) return;
    const auto named = m_byFolder.equal_range(folder);
    for (auto it = named.first; it != named.second; ++it) {
        GT::CFileIdentity identity;
        if (GT::GetFileIdentity(m_files[it->second].path, identity)) m_byIdentity.emplace(identity, it->second);
    }
}
