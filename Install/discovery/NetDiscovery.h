// Network printer discovery: the fixed query packets, the checks of the
// answers, the local address list, the echo request, and the search's own
// steps (mode, duplicates, link-local ping filter, queue names) as functions
// that the install frame's search drives.
//
// `NetDiscovery` holds the network search's fixed packets (SNMPv1 GetRequests, the SLPv2 AttrRqst),
// the checks of SNMP answers (long and short BER forms, never past the received length; the maker's
// object identifiers are the build settings `QM_SNMP_VENDOR_OID_A`/`_B`, by default under the
// documentation enterprise 32473), the SLP answer parser (bounded key searches, windows clipped to
// the datagram, "x-ip-addr=" accepted only as an IPv4 or IPv6 literal in a 46-byte window), the
// ping's echo request, the local IPv4 list and first-adapter check, and the search's own steps
// (`SearchNetworkPrintersFor`: mode, IPv4 search, duplicates, link-local ping filters, IPv6
// fallback, queue names from one counter through `QueueNames`' `MakeUniquePrinterName`) over
// operations the caller gives (`SearchOps`), so the install frame binds the real searches and tests
// bind scripted ones.
//
// `NetSearch` holds `SearchNetPrinterV4` (SNMP or SLP broadcasts from every local IPv4 address,
// each SLP request also sent to the SLP multicast group 239.255.255.253 out of that address's
// interface with TTL 255, since standard agents hear only the group; the answers that come while
// the SLP requests are paced are read meanwhile on a thread of its own, so a large office's answers
// never wait unread in the socket for the last request; the SNMP follow-up heard only from the
// device asked), `SearchNetPrinterV6` (SLP to FF02::116), `PingHost` (only the echo reply of its
// own request from the host counts) and `DefaultSearchOps`; every search socket holds unread one
// answer of the largest datagram from each of `maxRecords` printers (SO_RCVBUF), so a whole
// office answering at once waits while the reader waits for the processor; every receive phase
// ends after its time-out of silence or at its deadline (three time-outs), examined datagrams are
// capped, each printer (address and model) is recorded once, its later answers dropped as they
// come, at most `maxRecords` printers per local network, each SNMP responder listed and asked
// once, and the times are one structure (`Discovery_Timing`) that tests shorten.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

// One printer found on the network.
struct NetPrinterRecord {
    WCHAR szName[256];         // the model searched for, later the queue name
    WCHAR szAddress[256];      // IPv4 dotted text, or the SLP "x-ip-addr=" value
    WCHAR szPrinterName[256];  // SLP "(printer-name=" value; empty from SNMP
};
static_assert(sizeof(NetPrinterRecord) == 1536);

extern const BYTE g_snmpReqSysObjectId[40];
extern const BYTE g_snmpReqSysName[40];
extern const BYTE g_snmpReqSysDescr[40];
extern const BYTE g_slpAttrRqst[56];
// The maker's object identifiers (BER content octets under 1.3.6.1.4.1), a
// setting of the build: 9 and 12 bytes.
extern const BYTE g_snmpVendorOidA[9];
extern const BYTE g_snmpVendorOidB[12];

// Receive time-outs and bounds of the searches (milliseconds); the defaults
// are the product's, tests shorten them.  Pauses run on the stand-in's clock.
struct DiscoveryTiming {
    DWORD broadcastTimeout = 5000;  // SO_RCVTIMEO of the broadcast and IPv6 phases
    // The SNMP sysName/sysDescr answers.  A printer's agent busy with a job, or
    // a loaded or wireless network, answers in well over 50 ms (an agent 80 ms
    // away was lost at 50); 300 ms covers that with room to spare and costs one
    // such wait per device of the maker after the 5-second broadcast phase.
    DWORD followUpTimeout = 300;
    DWORD slpPauses[4] = {1000, 500, 1000, 500};
    DWORD ipv6Delay = 7000;  // before the IPv6 request
    DWORD pingWait = 1000;
    // A receive phase ends after its time-out of silence, and in any case this
    // many time-outs after its last send.
    DWORD phaseTimeouts = 3;
    size_t maxRecords = 256;     // distinct printers per local network (or IPv6 search)
    size_t maxDatagrams = 4096;  // examined per receive phase
    // Runs on the thread that reads a search socket, once before its first
    // receive, after the first request is out or while it goes: a test holds
    // the reader there to see the answers wait in the socket.  None in the
    // product.
    std::function<void()> beforeFirstReceive;
};
DiscoveryTiming& Discovery_Timing();

// The IPv4 search from every local address: SNMP when mode is exactly "1",
// else SLP, whose requests go both to the limited broadcast and to the SLP
// multicast group 239.255.255.253 (agents must hear the group, need not hear
// broadcasts).  found is cleared first, then holds each printer (address and
// model) once, in the order of its first answer.
void SearchNetPrinterV4(std::vector<NetPrinterRecord>& found, const WCHAR* modelName, const WCHAR* mode);
// The SLP request to FF02::116 port 427; each printer once, as above.
void SearchNetPrinterV6(std::vector<NetPrinterRecord>& found, const WCHAR* modelName);

// 1 when the host (IPv4 dotted text or a name that resolves to IPv4)
// answers an ICMP echo request within the timing's ping wait: only an echo
// reply from that address with this request's identifier and sequence
// counts.  0 at once unless wsaVersion is 2.2, the host does not resolve or
// no raw socket can be made.
int PingHost(const WCHAR* host, WORD wsaVersion);
// The first IPv4 result of the system resolver for the host (ANSI text), or
// the passive wildcard address when host is null; null when none.  The caller
// frees the list (freeaddrinfo).
struct addrinfo* ResolveHostAddress(const char* host);

// 1 when the datagram answers the sysObjectID query from a device of the
// maker, in the long-length (0x82) or the short-length BER form; bytes past
// the received length never match.
int CheckSnmpReplyLong(const BYTE* reply, int length);
int CheckSnmpReplyShort(const BYTE* reply, int length);
// The text after key up to the terminator, searched within `window` bytes
// after the key and within the datagram; false when the key or the
// terminator is missing or the value is empty.
bool FindSlpValue(const BYTE* data, size_t length, std::string_view key, char terminator, size_t window,
                  std::string& value);
// The "x-ip-addr=" value (46-byte window, up to ")") when it is an IPv4 or
// IPv6 literal; out is empty otherwise.  outSize counts bytes.
void ParseSlpIpAddr(const BYTE* answer, int length, const char* key, char* out, int outSize);
// An SLP AttrRply of the model: fills the record's name (modelName), printer
// name and address (the sender's, or "x-ip-addr=" when senderAddress is null;
// a reply without a valid one is dropped).  minLength: 100 (IPv4), 70 (IPv6).
bool ParseSlpAnswer(const BYTE* data, size_t length, size_t minLength, const std::u16string& modelText,
                    const WCHAR* modelName, const char* senderAddress, NetPrinterRecord& record);

// The echo request of the ping: 40 bytes (type 8, identifier, sequence, 32
// bytes of 0x45) with its Internet checksum; 16-bit fields little-endian.
void BuildEchoRequest(BYTE out[40], WORD identifier, WORD sequence);
WORD InternetChecksum(const BYTE* data, size_t length);

// The local IPv4 addresses (first 8 rows of the sorted address table,
// loopback 127.0.0.1 left out); returns how many were filled.
int GetLocalIPv4List(char out[8][16]);
// 1 when the first adapter of the system's list has no IPv4.
int IsFirstAdapterIPv6Only();

// ---- the search's own steps ----
// "/SERTUP_INFO/NETPLATFORM/Nettype", replaced by a non-empty "NetPrinter"
// entry of the model (its first 129 characters).
std::u16string ReadDiscoveryMode(const WCHAR* model);
// Keeps the first record of each address (exact text); `trace` writes the
// comparison traces of the IPv6 pass.
void RemoveDuplicateAddresses(std::vector<NetPrinterRecord>& records, bool trace);
// The address cut before its second "." ("192.168"); empty with fewer dots.
std::u16string AddressPrefix(const std::u16string& address);

// A printer's network name that may stand as a port's address: ASCII
// letters, digits, hyphens and dots; labels of 1 to 63 characters, none
// starting or ending with a hyphen; at most 253 characters in all.
bool IsValidHostName(const WCHAR* name);
// True when both texts are IPv4 literals, or both IPv6 literals, of the same
// address (whatever the written form: "fe80::1" and "FE80:0:0::0001").
bool SameIpAddress(const WCHAR* a, const WCHAR* b);

// What the search calls, replaceable in tests.
struct SearchOps {
    std::function<void(std::vector<NetPrinterRecord>&, const WCHAR* model, const WCHAR* mode)> searchV4;
    std::function<void(std::vector<NetPrinterRecord>&, const WCHAR* model)> searchV6;
    std::function<int()> firstAdapterIPv6Only;
    std::function<std::u16string()> localAddress;  // the first IPv4 address of the host name
    std::function<bool(const WCHAR* host)> ping;
};
// The product's operations: the real searches, the host name's first IPv4
// address and PingHost, each with its own start of the socket library.
SearchOps DefaultSearchOps();
// The whole search for a model: mode, IPv4 search, duplicates, the
// link-local ping filters, the IPv6 fallback, queue names from one counter.
void SearchNetworkPrintersFor(const WCHAR* model, std::vector<NetPrinterRecord>& found, const SearchOps& ops);
