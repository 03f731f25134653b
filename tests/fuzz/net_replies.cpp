// Replies the setup program reads from the network: SNMP broadcast replies
// (long and short forms) and follow-up answers (sysName.0, sysDescr.0), SLP attribute replies of the IPv4 pass (address
// from the sender) and the IPv6 pass (address from the payload), and the
// wireless configuration program's 88-byte answer.  What an accepted reply
// yields is checked against the bytes it came from: the printer name and the
// address are the values of their keys, whole, without control characters,
// and an address is a literal of its family.  Input: a byte choosing the
// reader, then the datagram.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Install/discovery/NetDiscovery.h"
#include "Install/discovery/SnmpFollowUp.h"
#include "Install/wizard/WifiPages.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

bool Plain(const std::u16string& s)
{
    for (char16_t c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// The value of key in the datagram as the reader finds it: the first key,
// up to the terminator within the window.
std::string ValueOf(std::string_view datagram, std::string_view key, char terminator, size_t window)
{
    const size_t at = datagram.find(key);
    if (at == std::string_view::npos) return "";
    const std::string_view rest = datagram.substr(at + key.size(), window);
    const size_t end = rest.find(terminator);
    return end == std::string_view::npos ? "" : std::string(rest.substr(0, end));
}

// An ASCII value is taken character for character.
void CheckTaken(const std::u16string& taken, const std::string& value, const char* what)
{
    Check(!taken.empty() && Plain(taken), what);
    bool ascii = true;
    for (char c : value) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) return;
    Check(taken == std::u16string(value.begin(), value.end()), what);
}

bool Literal(const std::string& text, int family)
{
    unsigned char bin[16];
    return inet_pton(family, text.c_str(), bin) == 1;
}

void Slp(const uint8_t* data, size_t size, bool v6)
{
    NetPrinterRecord record{};
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    if (!ParseSlpAnswer(data, size, v6 ? 70 : 100, u"QM-L740P", u"QM-L740P Series", v6 ? nullptr : "192.0.2.9", record))
        return;
    Check(record.szName == std::u16string(u"QM-L740P Series"), "the record's name is not the model's");
    CheckTaken(record.szPrinterName, ValueOf(datagram, "(printer-name=", ')', 32),
               "the printer name is not the whole value of printer-name");
    const std::u16string address = record.szAddress;
    if (!v6) {
        Check(address == u"192.0.2.9", "the IPv4 pass does not keep the sender's address");
        return;
    }
    const std::string value = ValueOf(datagram, "x-ip-addr=", ')', 46);
    CheckTaken(address, value, "the address is not the whole value of x-ip-addr");
    Check(Literal(value, AF_INET) || Literal(value, AF_INET6), "the address is no literal");
    // The address reader alone, into buffers of every small size.
    for (int cap = 0; cap <= 48; cap += 8) {
        std::vector<char> out(static_cast<size_t>(cap) + 1, 'x');
        ParseSlpIpAddr(data, static_cast<int>(size), "x-ip-addr=", out.data(), cap);
        if (cap > 0) Check(std::memchr(out.data(), 0, static_cast<size_t>(cap)) != nullptr, "an address is not ended");
        Check(out[static_cast<size_t>(cap)] == 'x', "an address runs past its buffer");
    }
}

// The same datagram as a follow-up answer (sysName.0, then sysDescr.0): the
// model is named only by bytes of the answer (the name by its last ones,
// the description from byte 40); an answer ending with the model text names
// it; an empty model text is named by every answer (a description: past 40).
void FollowUp(const uint8_t* data, size_t size)
{
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    const std::string_view text = "QM-L740P";
    const bool name = SnmpNameNamesModel(data, size, u"QM-L740P Series", u"QM-L740P");
    const bool descr = SnmpDescrNamesModel(data, size, u"QM-L740P");
    if (datagram.substr(size >= 15 ? size - 15 : 0).find(text) == std::string_view::npos)
        Check(!name, "a model name is found outside the answer's last bytes");
    if (size <= 40 || datagram.substr(40).find(text) == std::string_view::npos)
        Check(!descr, "a description is found outside the answer's bytes from 40");
    if (datagram.size() >= text.size() && datagram.substr(size - text.size()) == text)
        Check(name, "an answer ending with the model text does not name it");
    if (size > 40 && datagram.substr(40, text.size()) == text)
        Check(descr, "a description beginning with the model text does not name it");
    Check(SnmpNameNamesModel(data, size, u"QM-L740P Series", u""), "an empty model text is not named");
    Check(SnmpDescrNamesModel(data, size, u"") == (size > 40), "an empty model text and a description");
}

void Snmp(const uint8_t* data, size_t size)
{
    const int n = static_cast<int>(size);
    if (CheckSnmpReplyLong(data, n)) Check(size >= 57 && data[0] == 0x30, "a long reply accepted without its OID");
    if (CheckSnmpReplyShort(data, n)) Check(size > 39 && size >= 40u + data[39], "a short reply accepted without its OID");
    FollowUp(data, size);
}

void Wifi(const uint8_t* data, size_t size)
{
    WifiToolResult result;
    std::memset(&result, 0, sizeof result);
    std::memcpy(&result, data, std::min(size, sizeof result));
    std::u16string address = u"as given";
    const int usable = CheckWifiToolResult(result, address);
    if (!usable) {
        Check(address.empty(), "a refused answer gives an address");
        return;
    }
    if (result.nStatus != 0) return;
    const char* field = result.bIpv4 ? result.szIpv4 : result.szIpv6;
    const size_t cap = result.bIpv4 ? sizeof result.szIpv4 : sizeof result.szIpv6;
    const std::string value(field, strnlen(field, cap));
    Check(value.size() < cap, "an address not ended within its field is taken");
    Check(Literal(value, result.bIpv4 ? AF_INET : AF_INET6), "a taken address is no literal of its kind");
    Check(address == std::u16string(value.begin(), value.end()), "the address is not the field's text");
}

std::vector<uint8_t> With(uint8_t reader, const std::string& text, size_t padTo = 0)
{
    std::vector<uint8_t> out{reader};
    const uint8_t header[20] = {0x02, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x31, 0xCC, 0x00, 0x02, 'e', 'n', 0x00, 0x00, 0x00, static_cast<uint8_t>(text.size())};
    if (reader == 1 || reader == 2) out.insert(out.end(), header, header + 20);
    out.insert(out.end(), text.begin(), text.end());
    if (out.size() < padTo) out.resize(padTo, ' ');
    return out;
}

void Seeds(const qmfuzz::SeedSink& write)
{
    std::vector<uint8_t> snmp{0};
    const uint8_t longForm[] = {0x30, 0x82, 0x00, 0x40, 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c',
                                0xA2, 0x82, 0x00, 0x33, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30,
                                0x82, 0x00, 0x25, 0x30, 0x82, 0x00, 0x21, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01,
                                0x01, 0x02, 0x00, 0x06, 0x09, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x81, 0xFD, 0x59, 0x02};
    snmp.insert(snmp.end(), longForm, longForm + sizeof longForm);
    write("snmp-long", snmp);
    std::vector<uint8_t> named = snmp;
    const std::string value = "Vorna QM-L740P";
    named.insert(named.end(), value.begin(), value.end());
    write("snmp-follow-up", named);
    const std::string good = "(x-ip-addr=2001:db8::17),(printer-name=Office1),(device-id=MFG:Vorna;MDL:QM-L740P;)";
    write("slp-v4", With(1, good, 101));
    write("slp-v6", With(2, good, 71));
    write("slp-v6-ipv4", With(2, "(x-ip-addr=192.0.2.44),(printer-name=P),(MDL:QM-L740P;)", 71));
    std::vector<uint8_t> wifi(89, 0);
    wifi[0] = 3;
    wifi[5] = 1;
    std::memcpy(&wifi[9], "192.0.2.7", 9);
    write("wifi-v4", wifi);
    wifi[5] = 0;
    std::memcpy(&wifi[25], "fe80::1", 7);
    write("wifi-v6", wifi);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // The datagram in a buffer of its own size, so that reading past it shows.
    const std::vector<uint8_t> datagram(data + 1, data + size);
    const uint8_t* d = datagram.empty() ? nullptr : datagram.data();
    switch (data[0] % 4) {
    case 0: Snmp(d ? d : data, datagram.size()); break;
    case 1: Slp(d ? d : data, datagram.size(), false); break;
    case 2: Slp(d ? d : data, datagram.size(), true); break;
    default: Wifi(d ? d : data, datagram.size()); break;
    }
    return 0;
}
