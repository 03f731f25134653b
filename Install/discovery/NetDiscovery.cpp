/*
 * Finds printers of one model on the local network and turns their answers into records. The fixed
 * SNMP and SLP request packets are built here. The checkers and parsers test every answer against
 * its received length before a NetPrinterRecord is filled. SearchNetworkPrintersFor drives one
 * search through the caller's SearchOps: it reads the mode, runs the IPv4 search, drops repeated
 * addresses, pings link-local records, falls back to IPv6 when nothing was found, and renames each
 * record to a queue name. The echo request builder, the local address list and the address text
 * helpers support those steps.
 */
#include "Install/discovery/NetDiscovery.h"

#include <algorithm>
#include <cstring>

#include "Install/common/QueueNames.h"
#include "Install/common/SetupConfig.h"
#include "platform/iphlpapi/iphlpapi.h"
#include "platform/winsock/winsock2.h"

namespace {

// The three SNMP requests built from this are 40 bytes each and differ only in the oid7 byte near
// the end.
#define QM_SNMP_GET(oid7)                                                                                    \
    {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c',  0xA0, 0x19, 0x02, 0x01, \
     0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, \
     0x01, 0x01, oid7,  0x00, 0x05, 0x00}

// Where a text starts in the datagram (bounded: SLP headers hold zero bytes).
size_t Find(const BYTE* data, size_t length, std::string_view key) {
    // An empty key, or a key longer than the data, finds nothing, so callers can treat npos as
    // absent without further checks.
    if (key.empty() || length < key.size()) return std::string_view::npos;
    const std::string_view hay(reinterpret_cast<const char*>(data), length);
    return hay.find(key);
}

bool Matches(const BYTE* reply, int length, int at, const BYTE* bytes, int count) {
    // Every compared byte must lie below length, so a truncated datagram fails the match instead
    // of being read past its end.
    if (at < 0 || count < 0 || at + count > length) return false;
    return std::memcmp(reply + at, bytes, static_cast<size_t>(count)) == 0;
}

bool MatchesByte(const BYTE* reply, int length, int at, BYTE value) { return at < length && reply[at] == value; }

const BYTE kPublic[6] = {'p', 'u', 'b', 'l', 'i', 'c'};
const BYTE kSysObjectId[8] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00};

bool EqualsIgnoringAsciiCase(const std::u16string& a, const std::u16string& b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::u16string FromAnsi(const std::string& s) {
    WCHAR buf[256] = {};
    // Converts at most 255 bytes into at most 255 units, so the result fits a 256-unit record
    // field. A failed conversion gives an empty string.
    const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(std::min<size_t>(s.size(), 255)), buf, 255);
    return std::u16string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// Copies at most 255 characters and terminates within the field's 256, so longer text is cut.
void CopyField(WCHAR* field, const std::u16string& text) { wcsncpy_s16(field, 256, text.c_str(), 255); }

}  // namespace

const BYTE g_snmpReqSysObjectId[40] = QM_SNMP_GET(0x02);
const BYTE g_snmpReqSysName[40] = QM_SNMP_GET(0x05);
const BYTE g_snmpReqSysDescr[40] = QM_SNMP_GET(0x01);
const BYTE g_slpAttrRqst[56] = {
    0x02, 0x06, 0x00, 0x00, 0x38, 0x20, 0x00, 0x00, 0x00, 0x00, 0x31, 0xCC, 0x00, 0x02, 'e', 'n', 0x00, 0x00, 0x00,
    0x17, 's',  'e',  'r',  'v',  'i',  'c',  'e',  ':',  'p',  'r',  'i',  'n',  't', 'e', 'r', ':',  'r',  'a',
    'w',  '-',  't',  'c',  'p',  0x00, 0x07, 'D',  'E',  'F',  'A',  'U',  'L',  'T', 0x00, 0x00, 0x00, 0x00};
const BYTE g_snmpVendorOidA[9] = {QM_SNMP_VENDOR_OID_A};
const BYTE g_snmpVendorOidB[12] = {QM_SNMP_VENDOR_OID_B};

int CheckSnmpReplyLong(const BYTE* r, int n) {
    if (!r || n <= 0) return 0;
    // Every position is tested through MatchesByte or Matches, so each fixed byte is checked only
    // inside the received length. A reply shorter than a tested offset yields 0.
    const bool ok = MatchesByte(r, n, 0, 0x30) && MatchesByte(r, n, 1, 0x82) && Matches(r, n, 9, kPublic, 6) &&
                    MatchesByte(r, n, 15, 0xA2) && MatchesByte(r, n, 16, 0x82) && MatchesByte(r, n, 28, 0x30) &&
                    MatchesByte(r, n, 29, 0x82) && MatchesByte(r, n, 33, 0x82) && MatchesByte(r, n, 36, 0x06) &&
                    MatchesByte(r, n, 37, 0x08) && Matches(r, n, 38, kSysObjectId, 8) && MatchesByte(r, n, 46, 0x06) &&
                    Matches(r, n, 48, g_snmpVendorOidA, 9);
    return ok ? 1 : 0;
}

int CheckSnmpReplyShort(const BYTE* r, int n) {
    if (!r || n <= 0) return 0;
    if (!(Matches(r, n, 7, kPublic, 6) && MatchesByte(r, n, 28, 0x06) && MatchesByte(r, n, 29, 0x08) &&
          Matches(r, n, 30, kSysObjectId, 8) && MatchesByte(r, n, 38, 0x06) && 39 < n))
        return 0;
    // This length byte decides how many bytes of g_snmpVendorOidB are compared. Values above 12
    // are refused, so the comparison stays inside that 12-byte array.
    const int valueLength = r[39];
    if (valueLength > 12) return 0;
    return Matches(r, n, 40, g_snmpVendorOidB, valueLength) ? 1 : 0;
}

bool FindSlpValue(const BYTE* data, size_t length, std::string_view key, char terminator, size_t window,
                  std::string& value) {
    value.clear();
    if (!data) return false;
    const size_t at = Find(data, length, key);
    if (at == std::string_view::npos) return false;
    const size_t start = at + key.size();
    // The window is clipped to the datagram. For example, a 4-byte key found at 10 with window 32
    // and length 30 gives start 14 and end 30, not 46.
    const size_t end = std::min(length, start + window);
    const char* p = reinterpret_cast<const char*>(data);
    const char* stop = std::find(p + start, p + end, terminator);
    // A terminator missing from the window, or sitting right after the key, makes the value
    // absent.
    if (stop == p + end || stop == p + start) return false;
    // A value holding a NUL or another control character is malformed.
    if (std::any_of(p + start, stop, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return false;
    value.assign(p + start, stop);
    return true;
}

void ParseSlpIpAddr(const BYTE* answer, int length, const char* key, char* out, int outSize) {
    if (!out || outSize <= 0) return;
    // out is emptied first, so every early return leaves an empty string.
    out[0] = 0;
    std::string value;
    if (!answer || length <= 0 || !key || !FindSlpValue(answer, static_cast<size_t>(length), key, ')', 46, value))
        return;
    unsigned char bin[16];
    // The value is kept only if it parses as an IPv4 or IPv6 literal; bin is 16 bytes so it can
    // hold either. A value too long for out, counting its terminator, is also dropped.
    if (inet_pton(AF_INET, value.c_str(), bin) != 1 && inet_pton(AF_INET6, value.c_str(), bin) != 1) return;
    if (value.size() >= static_cast<size_t>(outSize)) return;
    std::memcpy(out, value.c_str(), value.size() + 1);
}

bool ParseSlpAnswer(const BYTE* data, size_t length, size_t minLength, const std::u16string& modelText,
                    const WCHAR* modelName, const char* senderAddress, NetPrinterRecord& record) {
    if (!data || length < minLength) return false;
    std::string model, printer;
    if (!FindSlpValue(data, length, "MDL:", ';', 32, model) ||
        !FindSlpValue(data, length, "(printer-name=", ')', 32, printer))
        return false;
    std::string address;
    if (senderAddress) {
        address = senderAddress;
    } else {
        char buf[256];
        ParseSlpIpAddr(data, static_cast<int>(length), "x-ip-addr=", buf, sizeof buf);
        address = buf;
        if (address.empty()) return false;  // no usable address: nothing to install on
    }
    if (!EqualsIgnoringAsciiCase(FromAnsi(model), modelText)) return false;
    // The model is compared ignoring ASCII case only. The record is reset only after every check
    // has passed, so a rejected answer leaves the caller's record as it was.
    record = {};
    CopyField(record.szName, modelName ? modelName : u"");
    CopyField(record.szAddress, FromAnsi(address));
    CopyField(record.szPrinterName, FromAnsi(printer));
    return true;
}

WORD InternetChecksum(const BYTE* data, size_t length) {
    DWORD sum = 0;
    // Bytes are paired little-endian (first byte low), and an odd last byte is added as a low
    // byte. Two folds are needed because the first can carry again: 0x1FFFF folds to 0x10000, then
    // to 0x10001, whose low word 0x0001 complements to 0xFFFE.
    for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<DWORD>(data[i] | (data[i + 1] << 8));
    if (length & 1) sum += data[length - 1];
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<WORD>(~sum);
}

void BuildEchoRequest(BYTE out[40], WORD identifier, WORD sequence) {
    std::memset(out, 0, 40);
    out[0] = 8;
    out[4] = static_cast<BYTE>(identifier);
    out[5] = static_cast<BYTE>(identifier >> 8);
    out[6] = static_cast<BYTE>(sequence);
    out[7] = static_cast<BYTE>(sequence >> 8);
    std::memset(out + 8, 0x45, 32);
    // The checksum is summed while bytes 2 and 3 are still zero from the memset. It is then stored
    // in the same little-endian order the sum used.
    const WORD sum = InternetChecksum(out, 40);
    out[2] = static_cast<BYTE>(sum);
    out[3] = static_cast<BYTE>(sum >> 8);
}

int GetLocalIPv4List(char out[8][16]) {
    ULONG size = 0;
    // The first call, with no buffer, asks for the size. Any result other than
    // ERROR_INSUFFICIENT_BUFFER means there is no table, and the list is empty.
    if (GetIpAddrTable(nullptr, &size, TRUE) != ERROR_INSUFFICIENT_BUFFER || size == 0) return 0;
    std::vector<BYTE> buf(size);
    auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buf.data());
    if (GetIpAddrTable(table, &size, TRUE) != NO_ERROR) return 0;
    int taken = 0;
    // Only the first 8 rows are examined, so a loopback among them leaves fewer than 8 entries
    // even when more addresses exist. The bytes of dwAddr, in memory order, give the dotted text.
    for (DWORD i = 0; i < table->dwNumEntries && i < 8; ++i) {
        const BYTE* a = reinterpret_cast<const BYTE*>(&table->table[i].dwAddr);
        char text[16];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
        if (std::strcmp(text, "127.0.0.1") == 0) continue;
        std::memcpy(out[taken++], text, sizeof text);
    }
    return taken;
}

int IsFirstAdapterIPv6Only() {
    ULONG size = 0;
    if (GetAdaptersAddresses(0, 0, nullptr, nullptr, &size) != ERROR_BUFFER_OVERFLOW) return 0;
    std::vector<BYTE> buf(size);
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data());
    // A failure of the sizing call answers 0, while a failure of the real query answers 1.
    if (GetAdaptersAddresses(0, 0, nullptr, first, &size) != NO_ERROR) return 1;
    if (first->Flags & IP_ADAPTER_IPV4_ENABLED) return 0;
    // Without IPv4, an adapter with IPv6 enabled or with interface index 0 counts as IPv6-only.
    return (first->Flags & IP_ADAPTER_IPV6_ENABLED) || first->IfIndex == 0 ? 1 : 0;
}

std::u16string ReadDiscoveryMode(const WCHAR* model) {
    WCHAR mode[260] = {};
    GetConfigText(u"/SERTUP_INFO/NETPLATFORM/Nettype", mode, 260);
    WCHAR net[260] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/NETPLATFORM/NetPrinter", model, net, 260);
    // A non-empty NetPrinter entry for the model takes precedence over Nettype. Writing a
    // terminator at index 129 keeps its first 129 characters.
    if (net[0]) {
        net[129] = 0;
        return net;
    }
    return mode;
}

void RemoveDuplicateAddresses(std::vector<NetPrinterRecord>& records, bool trace) {
    // i advances only when record i survives, because after an erase the next record has moved
    // into position i. For example, addresses A, B, A, B end as A, B.
    for (size_t i = 1; i < records.size();) {
        bool same = false;
        for (size_t j = 0; j < i && !same; ++j) {
            if (trace) {
                OutputDebugStringW(records[i].szAddress);
                OutputDebugStringW(u"======ip1===== 分隔线 =====ip2=====");
                OutputDebugStringW(records[j].szAddress);
            }
            same = std::u16string_view(records[i].szAddress) == records[j].szAddress;
            if (same && trace) OutputDebugStringW(u"是的，相同ip");
        }
        if (same) records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
        else ++i;
    }
}

bool IsValidHostName(const WCHAR* name) {
    if (!name || !*name) return false;
    const std::u16string_view text(name);
    if (text.size() > 253) return false;
    size_t label = 0;
    // previous starts as a dot, so a leading dot finds an empty label and fails, just like a
    // doubled dot. A trailing dot fails the final label check.
    WCHAR previous = u'.';
    for (WCHAR c : text) {
        if (c == u'.') {
            if (label == 0 || previous == u'-') return false;
            label = 0;
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-') {
            // A hyphen may not open a label, and the dot test above refuses a hyphen that closes
            // one. So "a-.b" and "-a" fail, while "a-b.c" passes.
            if (c == u'-' && label == 0) return false;
            if (++label > 63) return false;
        } else {
            return false;
        }
        previous = c;
    }
    return label > 0 && previous != u'-';
}

bool SameIpAddress(const WCHAR* a, const WCHAR* b) {
    auto parse = [](const WCHAR* text, int& family, BYTE (&bytes)[16]) {
        std::string ascii;
        for (const WCHAR* p = text; p && *p; ++p) {
            // Text with characters above 0x7E, or longer than 64, is refused before parsing. A
            // null text parses as empty and fails.
            if (*p > 0x7E || ascii.size() >= 64) return false;
            ascii += static_cast<char>(*p);
        }
        // The bytes are zeroed because an IPv4 address fills only 4 of them; two matching IPv4
        // addresses then compare equal over all 16.
        std::memset(bytes, 0, sizeof bytes);
        if (inet_pton(AF_INET, ascii.c_str(), bytes) == 1) {
            family = AF_INET;
            return true;
        }
        family = AF_INET6;
        return inet_pton(AF_INET6, ascii.c_str(), bytes) == 1;
    };
    int fa = 0, fb = 0;
    BYTE ba[16], bb[16];
    return parse(a, fa, ba) && parse(b, fb, bb) && fa == fb && std::memcmp(ba, bb, sizeof ba) == 0;
}

std::u16string AddressPrefix(const std::u16string& address) {
    const size_t first = address.find(u'.');
    // "10.1" has only one dot and gives an empty prefix. IPv6 text without dots also gives an
    // empty prefix, which never equals "169.254".
    if (first == std::u16string::npos) return u"";
    const size_t second = address.find(u'.', first + 1);
    if (second == std::u16string::npos) return u"";
    return address.substr(0, second);
}

void SearchNetworkPrintersFor(const WCHAR* model, std::vector<NetPrinterRecord>& found, const SearchOps& ops) {
    found.clear();
    const std::u16string mode = ReadDiscoveryMode(model);
    if (ops.searchV4) ops.searchV4(found, model, mode.c_str());
    RemoveDuplicateAddresses(found, false);

    // When the host's own address is link-local (169.254), every record is pinged. Otherwise only
    // link-local records are pinged, and only when the first adapter is not IPv6-only.
    const std::u16string local = AddressPrefix(ops.localAddress ? ops.localAddress() : u"");
    auto pingFilter = [&](bool everyRecord, bool traced) {
        for (size_t i = 0; i < found.size();) {
            if (!everyRecord && AddressPrefix(found[i].szAddress) != u"169.254") {
                ++i;
                continue;
            }
            // A missing ping operation counts as no answer, so every record tested is dropped.
            // Failed records are erased without advancing i.
            const bool answers = ops.ping && ops.ping(found[i].szAddress);
            if (traced) OutputDebugStringW(answers ? u"ping sucess" : u"ping error");
            if (answers) ++i;
            else found.erase(found.begin() + static_cast<std::ptrdiff_t>(i));
        }
    };
    const int ipv6Only = ops.firstAdapterIPv6Only ? ops.firstAdapterIPv6Only() : 0;
    if (!found.empty() && local != u"169.254" && ipv6Only == 0) pingFilter(false, false);
    if (!found.empty() && local == u"169.254") pingFilter(true, true);

    // The IPv6 search runs only when the IPv4 side left nothing and the mode is not "1". Its
    // duplicates are removed, with traces, only when there are at least two records.
    if (found.empty() && mode != u"1" && ops.searchV6) {
        ops.searchV6(found, model);
        if (found.size() >= 2) RemoveDuplicateAddresses(found, true);
    }

    // Each queue name is built from the configured PriModel text for the record's model and from
    // one counter shared by all records in this search. The name overwrites szName, cut to 255
    // characters.
    int counter = 0;
    for (NetPrinterRecord& r : found) {
        WCHAR base[256] = {};
        GetConfigTextByAttr(u"/SERTUP_INFO/PriName/PriModel", r.szName, base, 256);
        const std::u16string name = MakeUniquePrinterName(base, counter);
        wcsncpy_s16(r.szName, 256, name.c_str(), 255);
        ++counter;
    }
}
