// The UI plug-in's DEVMODE converted into the render settings, field by
// field, from the UI's own defaults; short DEVMODEs; the settings comparison,
// the device information without a face and the settings dump.
#include <cstring>
#include <functional>
#include <memory>

#include "enable_fixture.h"

namespace {

using RDM = RENDERDEVMODE;

// Converts into a zero-filled output, so fields the conversion does not write read as zero, and a
// conversion that writes nothing compares equal to a zeroed RDM.
std::unique_ptr<RDM> Convert(const DEVMODEW* in) {
    auto out = std::make_unique<RDM>();
    std::memset(out.get(), 0, sizeof(RDM));
    Enable_ConvertDevMode(in, out.get());
    return out;
}

void SetText(WCHAR* field, const char16_t* text) {
    // Copies the text together with its terminating null, so the field needs room for length + 1
    // characters.
    std::memcpy(field, text, (std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR));
}

TEST_F(EnableTest, ConversionTable) {
    // Each case names one change made to a fresh copy of the UI defaults, plus the checks run on
    // the converted result, so no case sees another case's changes.
    const struct {
        const char* name;
        std::function<void(UIDEVMODE&)> change;
        std::function<void(const RDM&)> check;
    } cases[] = {
        {"identity and public part", [](UIDEVMODE& d) { d.dmPublic.dmCopies = 3; },
         [](const RDM& r) {
             // The output carries the render driver's own version numbers, private size, DEVMODEW
             // size and signature, while the copies count is passed through from the input.
             EXPECT_EQ(r.dmPublic.dmDriverVersion, RDM_DRIVER_VERSION);
             EXPECT_EQ(r.dmPublic.dmSpecVersion, RDM_SPEC_VERSION);
             EXPECT_EQ(r.dmPublic.dmDriverExtra, RDM_PRIVATE_SIZE);
             EXPECT_EQ(r.dmPublic.dmSize, sizeof(DEVMODEW));
             EXPECT_EQ(r.dmPrivate.dwSignature, RDM_SIGNATURE);
             EXPECT_EQ(r.dmPublic.dmCopies, 3);
             EXPECT_EQ(std::u16string(r.dmPublic.dmDeviceName), u"Vorna QM-L740P Series PCL6");
         }},
        {"A3 becomes A4", [](UIDEVMODE& d) { d.dmPublic.dmPaperSize = DMPAPER_A3; },
         [](const RDM& r) {
             // The public paper size becomes A4, while the private paper code keeps A3 and A3 is
             // not marked as custom paper.
             EXPECT_EQ(r.dmPublic.dmPaperSize, DMPAPER_A4);
             EXPECT_EQ(r.dmPrivate.wPaperCode, DMPAPER_A3);
             EXPECT_EQ(r.dmPrivate.wCustomPaper, 0);
         }},
        {"envelope kept, fed by hand",
         [](UIDEVMODE& d) {
             d.dmPublic.dmPaperSize = DMPAPER_ENV_10;
             d.dmPublic.dmDefaultSource = DMBIN_AUTO;
         },
         [](const RDM& r) {
             EXPECT_EQ(r.dmPublic.dmPaperSize, DMPAPER_ENV_10);
             // An envelope with an automatic source keeps its size and gets media source index 1.
             EXPECT_EQ(r.dmPrivate.bMediaSourceIndex, 1);
         }},
        {"custom 290 with its size",
         [](UIDEVMODE& d) {
             // Code 290 lies in the custom range 288 to 307 and is stored as 288 with its own
             // size; 2100 x 2970 tenths of a millimetre at 600 dots per inch give 2100 / 254 * 600
             // = 4960.6 and 7015.7, which match the expected 4960 and 7015 after truncation.
             d.dmPublic.dmPaperSize = 290;
             d.dmPublic.dmPaperWidth = 2100;
             d.dmPublic.dmPaperLength = 2970;
         },
         [](const RDM& r) {
             EXPECT_EQ(r.dmPublic.dmPaperSize, 288);
             EXPECT_EQ(r.dmPrivate.wCustomPaper, 1);
             EXPECT_EQ(r.dmPrivate.aCustom[0].width, 4960);
             EXPECT_EQ(r.dmPrivate.aCustom[0].length, 7015);
             // The original code, length and width are kept alongside the converted values.
             EXPECT_EQ(r.dmPrivate.lOrigPaperCode, 290);
             EXPECT_EQ(r.dmPrivate.lOrigPaperLength, 2970);
             EXPECT_EQ(r.dmPrivate.lOrigPaperWidth, 2100);
         }},
        {"custom size too small for any printable area",
         [](UIDEVMODE& d) {
             d.dmPublic.dmPaperSize = 288;
             d.dmPublic.dmPaperWidth = 2794;
             // A length of 1 leaves no printable area, so the paper falls back to A4 and the
             // custom flag is cleared.
             d.dmPublic.dmPaperLength = 1;
         },
         [](const RDM& r) {
             EXPECT_EQ(r.dmPublic.dmPaperSize, DMPAPER_A4);
             EXPECT_EQ(r.dmPrivate.wCustomPaper, 0);
         }},
        {"custom size above the largest custom paper",
         [](UIDEVMODE& d) {
             d.dmPublic.dmPaperSize = 289;
             d.dmPublic.dmPaperWidth = 2159;
             // A length of 20000 exceeds the largest custom paper and gets the same A4 fallback.
             d.dmPublic.dmPaperLength = 20000;
         },
         [](const RDM& r) { EXPECT_EQ(r.dmPublic.dmPaperSize, DMPAPER_A4); }},
        {"the twentieth custom paper", [](UIDEVMODE& d) { d.dmPublic.dmPaperSize = 307; },
         [](const RDM& r) {
             // Code 307 is the last one still mapped to custom paper 288; code 308, in the next
             // case, falls back to A4.
             EXPECT_EQ(r.dmPublic.dmPaperSize, 288);
             EXPECT_EQ(r.dmPrivate.lOrigPaperCode, 307);
         }},
        {"past the custom papers", [](UIDEVMODE& d) { d.dmPublic.dmPaperSize = 308; },
         [](const RDM& r) {
             EXPECT_EQ(r.dmPublic.dmPaperSize, DMPAPER_A4);
             EXPECT_EQ(r.dmPrivate.wCustomPaper, 0);
         }},
        {"media type and source",
         [](UIDEVMODE& d) {
             // Media type 264 and source 258 map to private indexes 6 and 4, while type 260 and
             // source 2 in the next case have no mapping and give 0.
             d.dmPublic.dmMediaType = 264;
             d.dmPublic.dmDefaultSource = 258;
         },
         [](const RDM& r) {
             EXPECT_EQ(r.dmPrivate.wMediaType, 6);
             EXPECT_EQ(r.dmPrivate.bMediaSourceIndex, 4);
         }},
        {"unknown media type and source",
         [](UIDEVMODE& d) {
             d.dmPublic.dmMediaType = 260;
             d.dmPublic.dmDefaultSource = 2;
         },
         [](const RDM& r) {
             EXPECT_EQ(r.dmPrivate.wMediaType, 0);
             EXPECT_EQ(r.dmPrivate.bMediaSourceIndex, 0);
         }},
        {"long edge on Letter", [](UIDEVMODE& d) { d.dmPublic.dmDuplex = DMDUP_VERTICAL; },
         [](const RDM& r) {
             // Duplex sets the document style: vertical duplex gives long edge, and horizontal
             // duplex in the next case gives short edge.
             EXPECT_EQ(r.dmPublic.dmDuplex, 1);
             EXPECT_EQ(r.dmPrivate.bDocumentStyle, RDM_STYLE_LONG_EDGE);
         }},
        {"short edge on Letter", [](UIDEVMODE& d) { d.dmPublic.dmDuplex = DMDUP_HORIZONTAL; },
         [](const RDM& r) {
             EXPECT_EQ(r.dmPublic.dmDuplex, 2);
             EXPECT_EQ(r.dmPrivate.bDocumentStyle, RDM_STYLE_SHORT_EDGE);
         }},
        {"long edge on A5, fed long edge first",
         [](UIDEVMODE& d) {
             // On A5 fed long edge first, duplex is dropped to simplex and both A5 long-edge flags
             // are set; the feed setting alone on the default paper leaves the flag at 0.
             d.dmPublic.dmPaperSize = DMPAPER_A5;
             d.dmPublic.dmDuplex = DMDUP_VERTICAL;
             d.dmPrivate.FeedOrient = 2;
         },
         [](const RDM& r) {
             EXPECT_EQ(r.dmPublic.dmDuplex, 0);
             EXPECT_EQ(r.dmPrivate.bDocumentStyle, RDM_STYLE_SIMPLEX);
             EXPECT_EQ(r.dmPrivate.bA5LongEdge, 1);
             EXPECT_EQ(r.dmPrivate.bA5LongEdge2, 1);
         }},
        {"long edge feed only on A5", [](UIDEVMODE& d) { d.dmPrivate.FeedOrient = 2; },
         [](const RDM& r) { EXPECT_EQ(r.dmPrivate.bA5LongEdge, 0); }},
        {"1200 dpi",
         [](UIDEVMODE& d) { d.dmPublic.dmPrintQuality = d.dmPublic.dmYResolution = 1200; },
         [](const RDM& r) {
             // 1200 dpi is carried as a private flag, the public resolution reads 600, and
             // bDevice1200 stays 0.
             EXPECT_EQ(r.dmPrivate.b1200Dpi, 1);
             EXPECT_EQ(r.dmPublic.dmPrintQuality, 600);
             EXPECT_EQ(r.dmPublic.dmYResolution, 600);
             EXPECT_EQ(r.dmPrivate.bDevice1200, 0);
         }},
        {"4-up with frames, order 4",
         [](UIDEVMODE& d) {
             // MultipleUp 4 with page borders and page order 4 converts to N-up 4, flags value 4
             // and private page order 2; reversed output sets bReversePages.
             d.dmPrivate.MultipleUp = 4;
             d.dmPrivate.PageBorder = 1;
             d.dmPrivate.PageOrder = 4;
             d.dmPrivate.ReverseOrder = 1;
         },
         [](const RDM& r) {
             EXPECT_EQ(r.dmPrivate.bNupNum, 4);
             EXPECT_EQ(r.dmPrivate.bNupFlags, 4u);
             EXPECT_EQ(r.dmPrivate.bNupPageOrder, 2);
             EXPECT_EQ(r.dmPrivate.bReversePages, 1);
         }},
        {"scale 150", [](UIDEVMODE& d) { d.dmPrivate.ScalePercent = 150; },
         [](const RDM& r) {
             // A scale within range sets ISFSet and SRatio; 401 clears both, and a poster layout
             // also turns scaling off.
             EXPECT_EQ(r.dmPrivate.ISFSet, 1);
             EXPECT_EQ(r.dmPrivate.SRatio, 150);
             EXPECT_EQ(r.dmPrivate.bPosterPrint, 0);
         }},
        {"scale out of range", [](UIDEVMODE& d) { d.dmPrivate.ScalePercent = 401; },
         [](const RDM& r) {
             EXPECT_EQ(r.dmPrivate.ISFSet, 0);
             EXPECT_EQ(r.dmPrivate.SRatio, 0);
         }},
        {"poster turns scaling off",
         [](UIDEVMODE& d) {
             // MultipleUp 22 selects poster printing with poster type 0, and scaling is then
             // turned off even though a scale is given.
             d.dmPrivate.MultipleUp = 22;
             d.dmPrivate.ScalePercent = 150;
         },
         [](const RDM& r) {
             EXPECT_EQ(r.dmPrivate.bPosterPrint, 1);
             EXPECT_EQ(r.dmPrivate.wPosterType, 0u);
             EXPECT_EQ(r.dmPrivate.ISFSet, 0);
         }},
        {"turned portrait", [](UIDEVMODE& d) { d.dmPrivate.Rotate180 = 1; },
         [](const RDM& r) { EXPECT_EQ(r.dmPrivate.bRotate180, 2); }},
        {"turned landscape",
         [](UIDEVMODE& d) {
             // Rotate180 is stored as 2 in portrait and 1 in landscape, and landscape orientation
             // reaches both the public field and the private paper orientation.
             d.dmPrivate.Rotate180 = 1;
             d.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
         },
         [](const RDM& r) {
             EXPECT_EQ(r.dmPrivate.bRotate180, 1);
             EXPECT_EQ(r.dmPublic.dmOrientation, DMORIENT_LANDSCAPE);
             EXPECT_EQ(r.dmPrivate.bPaperOrientation, DMORIENT_LANDSCAPE);
         }},
        {"thickness 2", [](UIDEVMODE& d) { d.dmPrivate.Thickness = 2; },
         [](const RDM& r) { EXPECT_EQ(r.dmPrivate.wTonerDensity, 2); }},
        {"toner saving wins",
         [](UIDEVMODE& d) {
             // Toner saving overrides the thickness and gives density 0, while an unknown
             // thickness of 7 gives 1.
             d.dmPrivate.Thickness = 2;
             d.dmPrivate.TonerSavingMode = 1;
         },
         [](const RDM& r) { EXPECT_EQ(r.dmPrivate.wTonerDensity, 0); }},
        {"unknown thickness", [](UIDEVMODE& d) { d.dmPrivate.Thickness = 7; },
         [](const RDM& r) { EXPECT_EQ(r.dmPrivate.wTonerDensity, 1); }},
        {"text watermark",
         [](UIDEVMODE& d) {
             // Text watermark fields are copied across with the text in both string fields,
             // position 3 stored as 10, grey level 9 as 0x7C7C7C for text and frame alike,
             // see-through set, and first-page-only carried into bFirstPageWatermark.
             WatermarkRecord& w = d.dmPrivate.WatermarkData;
             w.sKind = 1;
             SetText(w.szText, u"DRAFT");
             SetText(w.szFace, u"Arial Black");
             w.sAngle = 45;
             w.sPosition = 3;
             w.sHorzPercent = 20;
             w.sVertPercent = 70;
             w.sSize = 72;
             w.sBold = 1;
             w.sGreyLevel = 9;
             d.dmPrivate.FirstPageOnly = 1;
         },
         [](const RDM& r) {
             const WMARKDATA& wm = r.dmPrivate.wmData;
             EXPECT_EQ(wm.wmIndex, 1);
             EXPECT_EQ(std::u16string(wm.wmString), u"DRAFT");
             EXPECT_EQ(std::u16string(wm.wmText2), u"DRAFT");
             EXPECT_EQ(std::u16string(wm.wmTypeFace), u"Arial Black");
             EXPECT_EQ(wm.wmAngle, 45);
             EXPECT_EQ(wm.wmPosition, 10);
             EXPECT_EQ(wm.wmPosX, 20);
             EXPECT_EQ(wm.wmPosY, 70);
             EXPECT_EQ(wm.wmFontSize, 72);
             EXPECT_EQ(wm.wmBold, 1);
             EXPECT_EQ(wm.wmItalic, 0);
             EXPECT_EQ(wm.wmColorRef, 0x7C7C7Cu);
             EXPECT_EQ(wm.wmFrameColor, 0x7C7C7Cu);
             EXPECT_EQ(wm.wmSeeThrough, 1);
             EXPECT_EQ(wm.wmImage, 0);
             EXPECT_EQ(r.dmPrivate.bFirstPageWatermark, 1);
         }},
        {"centred text watermark, darkest grey",
         [](UIDEVMODE& d) {
             // Centred position 5 ignores the horizontal percentage and stores 0 for it, and grey
             // level 4 gives 0x323232.
             WatermarkRecord& w = d.dmPrivate.WatermarkData;
             w.sKind = 1;
             w.sPosition = 5;
             w.sHorzPercent = 20;
             w.sGreyLevel = 4;
             // A text filling its field to the end is still ended.
             for (WCHAR& c : w.szText) c = u'x';
         },
         [](const RDM& r) {
             const WMARKDATA& wm = r.dmPrivate.wmData;
             EXPECT_EQ(wm.wmPosition, 5);
             EXPECT_EQ(wm.wmPosX, 0);
             EXPECT_EQ(wm.wmColorRef, 0x323232u);
             // The overfull text is cut and terminated, leaving 65 characters.
             EXPECT_EQ(std::u16string(wm.wmString).size(), 65u);
             EXPECT_EQ(r.dmPrivate.bFirstPageWatermark, 0);
         }},
        {"image watermark",
         [](UIDEVMODE& d) {
             // An image watermark carries its file path in wmText2 and is marked as an image; it
             // gets font size 100 in place of the record's 30, and position 5.
             WatermarkRecord& w = d.dmPrivate.WatermarkData;
             w.sKind = 2;
             SetText(w.szFile, u"C:\\Images\\logo.bmp");
             w.sGreyFrame = 1;
             w.sSize = 30;
         },
         [](const RDM& r) {
             const WMARKDATA& wm = r.dmPrivate.wmData;
             EXPECT_EQ(wm.wmIndex, 1);
             EXPECT_EQ(wm.wmImage, 1);
             EXPECT_EQ(std::u16string(wm.wmText2), u"C:\\Images\\logo.bmp");
             EXPECT_EQ(wm.wmFontSize, 100);
             EXPECT_EQ(wm.wmPosition, 5);
             EXPECT_EQ(wm.wmSeeThrough, 1);
         }},
        {"image path too long for the field",
         [](UIDEVMODE& d) {
             WatermarkRecord& w = d.dmPrivate.WatermarkData;
             w.sKind = 2;
             // A path of 256 characters plus its terminator does not fit the output field, so the
             // whole watermark is dropped.
             for (int i = 0; i < 256; ++i) w.szFile[i] = u'a';
             w.szFile[256] = 0;
         },
         [](const RDM& r) { EXPECT_EQ(r.dmPrivate.wmData.wmIndex, 0); }},
        {"other watermark kinds", [](UIDEVMODE& d) { d.dmPrivate.WatermarkData.sKind = 3; },
         [](const RDM& r) {
             // Kind 3, neither text nor image, leaves all of the watermark data zero.
             WMARKDATA zero{};
             EXPECT_EQ(std::memcmp(&r.dmPrivate.wmData, &zero, sizeof zero), 0);
         }},
        {"TrueType and the device font",
         [](UIDEVMODE& d) {
             // TrueType and device font settings pass through unchanged; in the next case a device
             // font size of 241 is out of range and is replaced by 95.
             d.dmPrivate.TrueTypeDownload = 1;
             d.dmPrivate.TrueTypeAsBitmap = 1;
             d.dmPrivate.DeviceFontFace = 1;
             d.dmPrivate.DeviceFontSize = 120;
         },
         [](const RDM& r) {
             EXPECT_EQ(r.dmPrivate.TrueTypeDownload, 1u);
             EXPECT_EQ(r.dmPrivate.TrueTypeAsBitmap, 1u);
             EXPECT_EQ(r.dmPrivate.DeviceFontFace, 1);
             EXPECT_EQ(r.dmPrivate.DeviceFontSize, 120);
         }},
        {"device font size out of range", [](UIDEVMODE& d) { d.dmPrivate.DeviceFontSize = 241; },
         [](const RDM& r) { EXPECT_EQ(r.dmPrivate.DeviceFontSize, 95); }},
    };
    // The UI defaults are read once and then copied for each case.
    const UIDEVMODE defaults = UiDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIDEVMODE dm = defaults;
        c.change(dm);
        c.check(*Convert(&dm.dmPublic));
    }
}

TEST_F(EnableTest, ShortDevmodesAreReadOnlyAsFarAsTheyGo) {
    // All the changed fields are private except duplex, which is public, so its long-edge style
    // converts at every length.
    UIDEVMODE full = UiDefaults();
    full.dmPrivate.ReverseOrder = 1;
    full.dmPrivate.MultipleUp = 2;
    full.dmPrivate.Thickness = 2;
    full.dmPublic.dmDuplex = DMDUP_VERTICAL;
    RDM defaults;
    // These are reference render defaults; their toner density is expected wherever the DEVMODE
    // stops before the thickness field.
    Devmod2_InitDevMode(&defaults, nullptr);

    // Each length cuts the private part at the point the case name gives; fields past the end keep
    // their defaults, and the device font size is 95 in every case.
    const struct {
        const char* name;
        size_t length;  // bytes of the DEVMODE, all of them named in its header
        BYTE reverse, nup;
        SHORT density, fontSize;
    } cases[] = {
        {"public part only", sizeof(DEVMODEW), 0, 1, defaults.dmPrivate.wTonerDensity, 95},
        {"up to the page order", sizeof(DEVMODEW) + 12, 1, 1, defaults.dmPrivate.wTonerDensity, 95},
        {"up to the thickness", sizeof(DEVMODEW) + 1954, 1, 2, 2, 95},
        {"all but the last byte", sizeof(UIDEVMODE) - 1, 1, 2, 2, 95},
        {"whole", sizeof(UIDEVMODE), 1, 2, 2, 95},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The DEVMODE on the heap at exactly its length, so that a read past
        // its end is caught.
        std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(&full), reinterpret_cast<const BYTE*>(&full) + c.length);
        DEVMODEW header;
        std::memcpy(&header, bytes.data(), sizeof header);
        // The driver-extra count is set to the bytes after the public part, so the header states
        // exactly the copied length.
        header.dmDriverExtra = static_cast<WORD>(c.length - sizeof(DEVMODEW));
        std::memcpy(bytes.data(), &header, sizeof header);
        auto r = Convert(reinterpret_cast<const DEVMODEW*>(bytes.data()));
        const RENDERPRIVDEVMODE& p = r->dmPrivate;
        EXPECT_EQ(p.bDocumentStyle, RDM_STYLE_LONG_EDGE);  // from the public part
        EXPECT_EQ(p.bReversePages, c.reverse);
        EXPECT_EQ(p.bNupNum, c.nup);
        EXPECT_EQ(p.wTonerDensity, c.density);
        EXPECT_EQ(p.DeviceFontSize, c.fontSize);
    }

    // A DEVMODE whose header counts fewer bytes than the public part.
    std::vector<BYTE> tiny(reinterpret_cast<const BYTE*>(&full), reinterpret_cast<const BYTE*>(&full) + 156);
    // Only the first 156 bytes exist, and the header declares them as the whole public part with
    // no private part, so the media type reads 0 and N-up stays 1.
    DEVMODEW header{};
    std::memcpy(&header, tiny.data(), 156);
    header.dmSize = 156;
    header.dmDriverExtra = 0;
    std::memcpy(tiny.data(), &header, 156);
    auto r = Convert(reinterpret_cast<const DEVMODEW*>(tiny.data()));
    EXPECT_EQ(r->dmPublic.dmSize, 156);
    EXPECT_EQ(r->dmPublic.dmMediaType, 0u);
    EXPECT_EQ(r->dmPrivate.bNupNum, 1);
}

TEST_F(EnableTest, NoDevmodeOrTheMarkerFileConvertsNothing) {
    RDM zero{};
    // A null DEVMODE leaves the zeroed output untouched.
    EXPECT_EQ(std::memcmp(Convert(nullptr).get(), &zero, sizeof zero), 0);
    // Once the marker file exists, a valid DEVMODE converts to nothing too; the test leaves the
    // marker in place.
    HANDLE h = CreateFileW(g_Devmod2MarkerFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The marker's folder first.
        std::u16string folder(g_Devmod2MarkerFile);
        // Cuts the path at its last backslash to get the folder.
        folder.resize(folder.rfind(u'\\'));
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        h = CreateFileW(g_Devmod2MarkerFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    UIDEVMODE dm = UiDefaults();
    EXPECT_EQ(std::memcmp(Convert(&dm.dmPublic).get(), &zero, sizeof zero), 0);
}

TEST(EnableCompare, OnlyTheFirstDifferenceCounts) {
    // Each case starts from a copy of this all-zero RDM and adds one to each chosen private byte.
    auto a = std::make_unique<RDM>();
    std::memset(a.get(), 0, sizeof(RDM));
    BYTE* pa = reinterpret_cast<BYTE*>(&a->dmPrivate);
    // Only the first differing private byte decides the result: 1 when it falls in the N-up,
    // scaling, paper, overlay or watermark areas, 0 elsewhere, whatever differs after it.
    const struct {
        const char* name;
        std::vector<size_t> changed;  // private offsets that differ
        int result;
    } cases[] = {
        {"equal", {}, 0},
        {"first in WMARKDATA, again later", {RDM_WMARKDATA_OFFSET + 10, 13612}, 1},
        {"first outside, again in WMARKDATA", {12, RDM_WMARKDATA_OFFSET}, 0},
        {"N-up start", {RDM_NUPDLG_OFFSET}, 1},
        {"N-up end", {RDM_NUPDLG_OFFSET + RDM_NUPDLG_SIZE - 1}, 1},
        {"just after N-up", {RDM_NUPDLG_OFFSET + RDM_NUPDLG_SIZE}, 0},
        {"scaling", {RDM_SCALDLG_OFFSET + 2}, 1},
        {"paper end", {RDM_PAPERDLG_OFFSET + RDM_PAPERDLG_SIZE - 1}, 1},
        {"just after paper", {RDM_PAPERDLG_OFFSET + RDM_PAPERDLG_SIZE}, 0},
        {"overlay end", {RDM_OVERLAYDLG_OFFSET + RDM_OVERLAYDLG_SIZE - 1}, 1},
        {"just after WMARKDATA", {RDM_WMARKDATA_OFFSET + RDM_WMARKDATA_SIZE}, 0},
        {"the last byte", {RDM_PRIVATE_SIZE - 1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = std::make_unique<RDM>(*a);
        BYTE* pb = reinterpret_cast<BYTE*>(&b->dmPrivate);
        for (size_t offset : c.changed) pb[offset] = static_cast<BYTE>(pa[offset] + 1);
        // Both argument orders must give the same result.
        EXPECT_EQ(JobCtrl_CompareDevMode(a.get(), b.get()), c.result);
        EXPECT_EQ(JobCtrl_CompareDevMode(b.get(), a.get()), c.result);
    }
}

TEST(EnableDevInfo, AFaceByteOfTwoLeavesTheFontsZero) {
    auto pdev = std::make_unique<PDEV>();
    std::memset(pdev.get(), 0, sizeof(PDEV));
    // Face value 2 leaves the default fonts' height and face name zero, and the device information
    // gets the PDEV's default palette.
    Devmod2_InitDevMode(&pdev->rmMaster, u"Queue");
    pdev->rmMaster.dmPrivate.DeviceFontFace = 2;
    DEVINFO di{};
    ASSERT_EQ(Enable_FillDevInfo(pdev.get(), sizeof di, &di), 1);
    EXPECT_EQ(di.lfDefaultFont.lfHeight, 0);
    EXPECT_EQ(di.lfAnsiFixFont.lfFaceName[0], 0);
    EXPECT_EQ(di.hpalDefault, pdev->hpalDefault);
    // A second fill replaces the palette.
    ASSERT_EQ(Enable_FillDevInfo(pdev.get(), sizeof di, &di), 1);
    EXPECT_EQ(winsim::Engine_LivePalettes(), 1u);
    EngDeletePalette(pdev->hpalDefault);
}

TEST_F(EnableTest, DumpWritesOneLinePerRow) {
    auto rm = std::make_unique<RDM>();
    Devmod2_InitDevMode(rm.get(), u"Queue");
    // A COLORREF keeps red in its low byte, so 0x332211 is dumped as R:11h, G:22h, B:33h.
    rm->dmPrivate.wmData.wmColorRef = 0x332211;
    rm->dmPrivate.wmData.wmModify = 1;
    DumpUISetting(rm.get(), u"C:\\dump.txt");
    std::string text = ReadHostFile(Host(u"C:\\dump.txt"));
    // The dump begins with a line break and the dmPublic heading, followed by the device name.
    EXPECT_EQ(text.rfind("\r\nBegin of dmPublic:\r\ndmDeviceName:\t\t\t'Queue'\r\n", 0), 0u) << text;
    // Some fields are written in hexadecimal with an h suffix, such as dmSize DCh = 220, the size
    // of DEVMODEW, and bNupNum, while dmCopies is written in decimal.
    EXPECT_NE(text.find("dmSize:\t\t\t\tDCh\r\n"), std::string::npos);
    EXPECT_NE(text.find("dmCopies:\t\t\t1\r\n"), std::string::npos);
    EXPECT_NE(text.find("bNupNum:\t\t\t1h\r\n"), std::string::npos);
    EXPECT_NE(text.find("wmColorRef:\t\t\tR:11h, G:22h, B:33h\r\n"), std::string::npos);
    EXPECT_NE(text.find("wmModify:\t\t\tTRUE\r\n"), std::string::npos);
    // The end line, 26 bytes including its CR LF, must be the last thing in the file.
    EXPECT_EQ(text.size() - text.rfind("End of dump UI structure\r\n"), 26u);
    size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, 52u + 1 + 7);  // 52 rows, the end line, and the headings' leading line breaks

    // A file that cannot be created is left alone.
    DumpUISetting(rm.get(), u"C:\\no such folder\\dump.txt");
    // Nothing is created when the target folder does not exist.
    EXPECT_EQ(GetFileAttributesW(u"C:\\no such folder\\dump.txt"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
