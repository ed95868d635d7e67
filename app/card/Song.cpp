/*
 * Turns a song's path, kept relative to the card's root, into a full path on the connected card or
 * into a device path starting with "A:", and reads either form back in, keeping a path only when
 * IsSafeCardPath accepts it. It also cuts UTF-8 text by characters or bytes and tells song file
 * types by extension.
 */
#include "app/card/Song.h"

#include "app/card/CardDocument.h"
#include "app/card/DocumentModel.h"
#include "app/card/Domain.h"
#include "general_tools/Paths.h"
#include "general_tools/StringFunctions.h"

namespace {

const char kDevicePrefix[] = "A:";
const char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Bytes of the character that starts with this byte: a byte below 0x80 is one, any other counts
// the leading 1-bits of (b & 0xFC), at least one.
std::size_t CharacterLength(unsigned char b) {
    if (b < 0x80) return 1;
    // Example: 0xE2 & 0xFC is 0xE0, three leading 1-bits, so 3 bytes; a continuation byte such as
    // 0xBF counts as 1.
    unsigned bits = b & 0xFC;
    std::size_t length = 0;
    while (bits & 0x80) {
        ++length;
        bits = (bits << 1) & 0xFF;
    }
    return length == 0 ? 1 : length;
}

std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::string CSongX::GetFullPath() const {
    if (m_path.empty()) return std::string();
    const CDocX& document = CDocumentModel::GetInstance().GetDocument();
    // Without a connected card there is no drive to put in front, so the answer is empty.
    if (!document.IsConnected()) return std::string();
    return document.GetCardDrive() + m_path;
}

std::string CSongX::GetDevicePath() const {
    if (m_path.empty()) return std::string();
    return kDevicePrefix + GT::ConvertPathSlashes(m_path, false);
}

void CSongX::SetPathFromFullPath(const std::string& fullPath) {
    const CDocX& document = CDocumentModel::GetInstance().GetDocument();
    const std::string drive = document.GetCardDrive();
    m_path.clear();
    // The old path is cleared first, so a path outside the card's drive leaves the song with no
    // path.
    if (!document.IsConnected() || !StartsWith(fullPath, drive)) return;
    const std::string path = fullPath.substr(drive.size());
    if (IsSafeCardPath(path)) m_path = path;
}

void CSongX::SetPathFromDevicePath(const std::string& devicePath) {
    // Other programs write entries without the drive (\CORVANE\...): the same file.
    m_path.clear();
    // Both "A:\X" and "\X" become "/X".
    const std::string path = GT::ReplaceAll(GT::ReplaceAll(devicePath, kDevicePrefix, ""), "\\", "/");
    if (IsSafeCardPath(path)) m_path = path;
}

void CSongX::SetBestRank(int n) { CDocumentModel::GetInstance().GetDocument().SetBestRank(this, n); }

void CSongX::Clear() { *this = CSongX(); }

std::string CSongX::TruncateUtf8(const std::string& text, int n) {
    // With no NUL, find gives npos and the whole text counts.
    const std::size_t end = std::min(text.find('\0'), text.size());
    if (end == 0) return std::string();
    // A byte order mark is kept but not counted: "\xEF\xBB\xBFabc" with n = 2 gives the mark plus
    // "ab".
    std::size_t i = StartsWith(text, kUtf8ByteOrderMark) ? 3 : 0;
    for (int counted = 0; i < end && counted < n; ++counted) i += CharacterLength(static_cast<unsigned char>(text[i]));
    // A last character whose length runs past the end is cut at the end.
    return text.substr(0, std::min(i, end));
}

std::string CSongX::StripByteOrderMark(const std::string& text) {
    const std::string upToZero = UpToZero(text);
    return StartsWith(upToZero, kUtf8ByteOrderMark) ? upToZero.substr(3) : upToZero;
}

std::string CSongX::CutToBytes(const std::string& text, std::size_t maxBytes) {
    // Cuts only between characters: "aé" (3 bytes) with maxBytes 2 gives "a".
    if (text.size() <= maxBytes) return text;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t next = i + CharacterLength(static_cast<unsigned char>(text[i]));
        if (next > maxBytes) break;
        i = next;
    }
    return text.substr(0, i);
}

int GetSongFileType(const std::string& path) {
    // Upper-cased, so ".wav" and ".Mp3" match too.
    const std::string extension = GT::ToUpper(GT::CPathParts(path, '/').extension);
    if (extension == ".WAV") return kSongFileWav;
    if (extension == ".AIF" || extension == ".AIFF") return kSongFileAiff;
    if (extension == ".MP3") return kSongFileMp3;
    if (extension == CDomain::GetInstance().GetVoxaExtension()) return kSongFileVoxa;
    return kSongFileUnknown;
}

bool IsSupportedSongFile(const std::string& path) {
    const int type = GetSongFileType(path);
    // Supported types are taken as the range of values from kSongFileWav to kSongFileVoxa, so
    // kSongFileUnknown must lie outside it.
    return type >= kSongFileWav && type <= kSongFileVoxa;
}
