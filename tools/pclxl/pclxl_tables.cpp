// PCL XL tag tables (protocol classes 1.1 to 3.0, binary encoding).
#include "pclxl_tables.h"

#include <map>

namespace pxl::tables {
namespace {

constexpr uint64_t XY_INT = T(UBXY) | T(U16XY) | T(S16XY);
constexpr uint64_t XY_ANY = XY_INT | T(R32XY);
constexpr uint64_t BOX_ANY = T(UBBOX) | T(U16BOX) | T(S16BOX) | T(R32BOX);
constexpr uint64_t ALL_TYPES = ~uint64_t{0};

const std::vector<EnumName> kColorDepth = {{0, "e1Bit"}, {1, "e4Bit"}, {2, "e8Bit"}};
const std::vector<EnumName> kColorSpace = {{1, "eGray"}, {2, "eRGB"}, {5, "eSRGB"}};
const std::vector<EnumName> kMeasure = {{0, "eInch"}, {1, "eMillimeter"}, {2, "eTenthsOfAMillimeter"}};
const std::vector<EnumName> kFillMode = {{0, "eNonZeroWinding"}, {1, "eEvenOdd"}};
const std::vector<EnumName> kTxMode = {{0, "eOpaque"}, {1, "eTransparent"}};

const std::vector<AttrInfo>& Attrs()
{
    static const std::vector<AttrInfo> attrs = {
        {0x02, "PaletteDepth", T(UB), kColorDepth},
        {0x03, "ColorSpace", T(UB), kColorSpace},
        {0x04, "NullBrush", T(UB), {}},
        {0x05, "NullPen", T(UB), {}},
        {0x06, "PaletteData", T(UBA) | T(U16A), {}},
        {0x08, "PatternSelectID", T(S16), {}},
        {0x09, "GrayLevel", T(UB) | T(R32), {}},
        {0x0B, "RGBColor", T(UBA) | T(R32A), {}},
        {0x0C, "PatternOrigin", T(S16XY) | T(R32XY), {}},
        {0x0D, "NewDestinationSize", T(U16XY), {}},
        {0x0E, "PrimaryArray", T(UBA) | T(R32A), {}},
        {0x0F, "PrimaryDepth", T(UB), kColorDepth},
        {0x21, "DeviceMatrix", T(UB), {}},
        {0x22, "DitherMatrixDataType", T(UB), {}},
        {0x23, "DitherOrigin", XY_INT, {}},
        {0x24, "MediaDestination", T(UB) | T(UBA), {}},
        {0x25, "MediaSize", T(UB) | T(UBA),
         {{0, "eLetterPaper"}, {1, "eLegalPaper"}, {2, "eA4Paper"}, {3, "eExecPaper"}, {4, "eLedgerPaper"},
          {5, "eA3Paper"}, {6, "eCOM10Envelope"}, {7, "eMonarchEnvelope"}, {8, "eC5Envelope"},
          {9, "eDLEnvelope"}, {10, "eJB4Paper"}, {11, "eJB5Paper"}, {12, "eB5Envelope"}, {14, "eJPostcard"},
          {15, "eJDoublePostcard"}, {16, "eA5Paper"}, {17, "eA6Paper"}, {18, "eJB6Paper"}},
         true},
        {0x26, "MediaSource", T(UB),
         {{0, "eDefaultSource"}, {1, "eAutoSelect"}, {2, "eManualFeed"}, {3, "eMultiPurposeTray"},
          {4, "eUpperCassette"}, {5, "eLowerCassette"}, {6, "eEnvelopeTray"}, {7, "eThirdCassette"}},
         true},
        {0x27, "MediaType", T(UBA), {}},
        {0x28, "Orientation", T(UB),
         {{0, "ePortraitOrientation"}, {1, "eLandscapeOrientation"}, {2, "eReversePortrait"},
          {3, "eReverseLandscape"}, {4, "eDefaultOrientation"}}},
        {0x29, "PageAngle", T(S16) | T(R32), {}},
        {0x2A, "PageOrigin", XY_ANY, {}},
        {0x2B, "PageScale", T(UBXY) | T(U16XY) | T(R32XY), {}},
        {0x2C, "ROP3", T(UB), {}},
        {0x2D, "TxMode", T(UB), kTxMode},
        {0x2F, "CustomMediaSize", T(U16XY) | T(R32XY), {}},
        {0x30, "CustomMediaSizeUnits", T(UB), kMeasure},
        {0x31, "PageCopies", T(U16), {}},
        {0x32, "DitherMatrixSize", T(U16XY), {}},
        {0x33, "DitherMatrixDepth", T(UB), kColorDepth},
        {0x34, "SimplexPageMode", T(UB), {{0, "eSimplexFrontSide"}}},
        {0x35, "DuplexPageMode", T(UB), {{0, "eDuplexHorizontalBinding"}, {1, "eDuplexVerticalBinding"}}},
        {0x36, "DuplexPageSide", T(UB), {{0, "eFrontMediaSide"}, {1, "eBackMediaSide"}}},
        {0x41, "ArcDirection", T(UB), {{0, "eClockWise"}, {1, "eCounterClockWise"}}},
        {0x42, "BoundingBox", BOX_ANY, {}},
        {0x43, "DashOffset", T(U16) | T(S16) | T(R32), {}},
        {0x44, "EllipseDimension", T(UBXY) | T(U16XY) | T(R32XY), {}},
        {0x45, "EndPoint", XY_ANY, {}},
        {0x46, "FillMode", T(UB), kFillMode},
        {0x47, "LineCapStyle", T(UB), {{0, "eButtCap"}, {1, "eRoundCap"}, {2, "eSquareCap"}, {3, "eTriangleCap"}}},
        {0x48, "LineJoinStyle", T(UB), {{0, "eMiterJoin"}, {1, "eRoundJoin"}, {2, "eBevelJoin"}, {3, "eNoJoin"}}},
        {0x49, "MiterLength", T(U16) | T(R32), {}},
        {0x4A, "LineDashStyle", T(UBA) | T(U16A) | T(S16A) | T(R32A), {}},
        {0x4B, "PenWidth", T(UB) | T(U16) | T(R32), {}},
        {0x4C, "Point", XY_ANY, {}},
        {0x4D, "NumberOfPoints", T(UB) | T(U16), {}},
        {0x4E, "SolidLine", T(UB), {}},
        {0x4F, "StartPoint", XY_ANY, {}},
        {0x50, "PointType", T(UB), {{0, "eUByte"}, {1, "eSByte"}, {2, "eUInt16"}, {3, "eSInt16"}}},
        {0x51, "ControlPoint1", XY_ANY, {}},
        {0x52, "ControlPoint2", XY_ANY, {}},
        {0x53, "ClipRegion", T(UB), {{0, "eInterior"}, {1, "eExterior"}}},
        {0x54, "ClipMode", T(UB), kFillMode},
        {0x62, "ColorDepth", T(UB), kColorDepth},
        {0x63, "BlockHeight", T(U16), {}},
        {0x64, "ColorMapping", T(UB), {{0, "eDirectPixel"}, {1, "eIndexedPixel"}}},
        {0x65, "CompressMode", T(UB),
         {{0, "eNoCompression"}, {1, "eRLECompression"}, {2, "eJPEGCompression"}, {3, "eDeltaRowCompression"}}},
        {0x66, "DestinationBox", T(U16BOX), {}},
        {0x67, "DestinationSize", T(U16XY), {}},
        {0x68, "PatternPersistence", T(UB), {{0, "eTempPattern"}, {1, "ePagePattern"}, {2, "eSessionPattern"}}},
        {0x69, "PatternDefineID", T(S16), {}},
        {0x6B, "SourceHeight", T(U16), {}},
        {0x6C, "SourceWidth", T(U16), {}},
        {0x6D, "StartLine", T(U16), {}},
        {0x6E, "PadBytesMultiple", T(UB), {}},
        {0x6F, "BlockByteLength", T(U32), {}},
        {0x73, "NumberOfScanLines", T(U16), {}},
        {0x81, "CommentData", T(UBA) | T(U16A), {}},
        {0x82, "DataOrg", T(UB), {{0, "eBinaryHighByteFirst"}, {1, "eBinaryLowByteFirst"}}},
        {0x86, "Measure", T(UB), kMeasure},
        {0x88, "SourceType", T(UB), {{0, "eDefaultDataSource"}}},
        {0x89, "UnitsPerMeasure", T(U16XY) | T(R32XY), {}},
        {0x8A, "QueryKey", T(UBA), {}},
        {0x8B, "StreamName", T(UBA) | T(U16A), {}},
        {0x8C, "StreamDataLength", T(U32), {}},
        {0x8F, "ErrorReport", T(UB),
         {{0, "eNoReporting"}, {1, "eBackChannel"}, {2, "eErrorPage"}, {3, "eBackChAndErrPage"},
          {4, "eNWBackChannel"}, {5, "eNWErrorPage"}, {6, "eNWBackChAndErrPage"}}},
        {0x91, "VUExtension", T(U32), {}},
        {0x92, "VUDataLength", T(U32), {}},
        {0x93, "VUAttr1", ALL_TYPES, {}},
        {0x94, "VUAttr2", ALL_TYPES, {}},
        {0x95, "VUAttr3", ALL_TYPES, {}},
        {0xA1, "CharAngle", T(S16) | T(R32), {}},
        {0xA2, "CharCode", T(UB) | T(U16), {}},
        {0xA3, "CharDataSize", T(UB) | T(U16) | T(U32), {}},
        {0xA4, "CharScale", T(UBXY) | T(U16XY) | T(R32XY), {}},
        {0xA5, "CharShear", XY_ANY, {}},
        {0xA6, "CharSize", T(UB) | T(U16) | T(R32), {}},
        {0xA7, "FontHeaderLength", T(UB) | T(U16), {}},
        {0xA8, "FontName", T(UBA) | T(U16A), {}},
        {0xA9, "FontFormat", T(UB), {}},
        {0xAA, "SymbolSet", T(U16), {}},
        {0xAB, "TextData", T(UBA) | T(U16A), {}},
        {0xAC, "CharSubModeArray", T(UBA), {}},
        {0xAD, "WritingMode", T(UB), {{0, "eHorizontal"}, {1, "eVertical"}}},
        {0xAF, "XSpacingData", T(UBA) | T(U16A) | T(S16A), {}},
        {0xB0, "YSpacingData", T(UBA) | T(U16A) | T(S16A), {}},
        {0xB1, "CharBoldValue", T(R32), {}},
    };
    return attrs;
}

enum : uint16_t {
    PaletteDepth = 0x02, ColorSpace = 0x03, NullBrush = 0x04, NullPen = 0x05, PaletteData = 0x06,
    PatternSelectID = 0x08, GrayLevel = 0x09, RGBColor = 0x0B, PatternOrigin = 0x0C, NewDestinationSize = 0x0D,
    PrimaryArray = 0x0E, PrimaryDepth = 0x0F, MediaDestination = 0x24, MediaSize = 0x25, MediaSource = 0x26,
    MediaType = 0x27, Orientation = 0x28, PageAngle = 0x29, PageOrigin = 0x2A, PageScale = 0x2B, ROP3 = 0x2C,
    TxMode = 0x2D, CustomMediaSize = 0x2F, CustomMediaSizeUnits = 0x30, PageCopies = 0x31,
    SimplexPageMode = 0x34, DuplexPageMode = 0x35, DuplexPageSide = 0x36, ArcDirection = 0x41,
    BoundingBox = 0x42, DashOffset = 0x43, EllipseDimension = 0x44, EndPoint = 0x45, FillMode = 0x46,
    LineCapStyle = 0x47, LineJoinStyle = 0x48, MiterLength = 0x49, LineDashStyle = 0x4A, PenWidth = 0x4B,
    Point = 0x4C, NumberOfPoints = 0x4D, SolidLine = 0x4E, StartPoint = 0x4F, PointType = 0x50,
    ControlPoint1 = 0x51, ControlPoint2 = 0x52, ClipRegion = 0x53, ClipMode = 0x54, ColorDepth = 0x62,
    BlockHeight = 0x63, ColorMapping = 0x64, CompressMode = 0x65, DestinationBox = 0x66, DestinationSize = 0x67,
    PatternPersistence = 0x68, PatternDefineID = 0x69, SourceHeight = 0x6B, SourceWidth = 0x6C, StartLine = 0x6D,
    PadBytesMultiple = 0x6E, BlockByteLength = 0x6F, NumberOfScanLines = 0x73, CommentData = 0x81, DataOrg = 0x82,
    Measure = 0x86, SourceType = 0x88, UnitsPerMeasure = 0x89, StreamName = 0x8B, StreamDataLength = 0x8C,
    ErrorReport = 0x8F, VUExtension = 0x91, VUDataLength = 0x92, VUAttr1 = 0x93, VUAttr2 = 0x94, VUAttr3 = 0x95,
    CharAngle = 0xA1, CharCode = 0xA2, CharDataSize = 0xA3, CharScale = 0xA4, CharShear = 0xA5, CharSize = 0xA6,
    FontHeaderLength = 0xA7, FontName = 0xA8, FontFormat = 0xA9, SymbolSet = 0xAA, TextData = 0xAB,
    WritingMode = 0xAD, XSpacingData = 0xAF, YSpacingData = 0xB0, CharBoldValue = 0xB1,
};

OpInfo Op(uint8_t tag, const char* name, Place place, std::vector<uint16_t> required = {},
          std::vector<uint16_t> optional = {}, std::vector<std::vector<uint16_t>> oneOf = {})
{
    OpInfo op;
    op.tag = tag;
    op.name = name;
    op.place = place;
    op.checked = true;
    op.required = std::move(required);
    op.optional = std::move(optional);
    op.oneOf = std::move(oneOf);
    return op;
}

OpInfo WithBlock(OpInfo op, Block block, BlockRole role, Data data = Data::None)
{
    op.block = block;
    op.role = role;
    op.data = data;
    return op;
}

OpInfo WithData(OpInfo op, Data data)
{
    op.data = data;
    return op;
}

// An operator of the published table whose attributes the reader does not check.
OpInfo Unchecked(uint8_t tag, const char* name, Data data = Data::Any)
{
    OpInfo op;
    op.tag = tag;
    op.name = name;
    op.place = Place::Page;
    op.data = data;
    return op;
}

const std::map<uint8_t, OpInfo>& Ops()
{
    static const std::map<uint8_t, OpInfo> ops = [] {
        const Place P = Place::Page, S = Place::Session, X = Place::Special;
        const std::vector<uint16_t> paint = {RGBColor, GrayLevel, PatternSelectID, PrimaryArray};
        std::vector<uint16_t> brush = paint, pen = paint;
        brush.push_back(NullBrush);
        pen.push_back(NullPen);
        const std::vector<uint16_t> sourceOpt = {PatternOrigin, NewDestinationSize, PrimaryDepth};
        std::vector<OpInfo> list = {
            Op(0x41, "BeginSession", X, {Measure, UnitsPerMeasure}, {ErrorReport}),
            Op(0x42, "EndSession", X),
            Op(0x43, "BeginPage", X, {Orientation},
               {MediaSource, MediaType, MediaDestination, SimplexPageMode, DuplexPageMode, DuplexPageSide,
                CustomMediaSizeUnits},
               {{MediaSize, CustomMediaSize}}),
            Op(0x44, "EndPage", X, {}, {PageCopies}),
            WithData(Op(0x46, "VendorUnique", S, {VUExtension}, {VUDataLength, VUAttr1, VUAttr2, VUAttr3}),
                     Data::Any),
            WithData(Op(0x47, "Comment", S, {}, {CommentData}), Data::Any),
            Op(0x48, "OpenDataSource", X, {SourceType, DataOrg}),
            Op(0x49, "CloseDataSource", X),
            Unchecked(0x4A, "EchoComment"),
            Unchecked(0x4B, "Query"),
            Unchecked(0x4C, "Diagnostic3"),
            WithBlock(Op(0x4F, "BeginFontHeader", S, {FontName, FontFormat}), Block::FontHeader, BlockRole::Begin),
            WithBlock(Op(0x50, "ReadFontHeader", S, {FontHeaderLength}), Block::FontHeader, BlockRole::Read,
                      Data::Required),
            WithBlock(Op(0x51, "EndFontHeader", S), Block::FontHeader, BlockRole::End),
            WithBlock(Op(0x52, "BeginChar", S, {FontName}), Block::Char, BlockRole::Begin),
            WithBlock(Op(0x53, "ReadChar", S, {CharCode, CharDataSize}), Block::Char, BlockRole::Read,
                      Data::Required),
            WithBlock(Op(0x54, "EndChar", S), Block::Char, BlockRole::End),
            Op(0x55, "RemoveFont", S, {FontName}),
            Unchecked(0x56, "SetCharAttributes"),
            Op(0x57, "SetDefaultGS", P),
            Unchecked(0x58, "SetColorTreatment"),
            WithBlock(Op(0x5B, "BeginStream", S, {StreamName}), Block::Stream, BlockRole::Begin),
            WithBlock(Op(0x5C, "ReadStream", S, {StreamDataLength}), Block::Stream, BlockRole::Read,
                      Data::Required),
            WithBlock(Op(0x5D, "EndStream", S), Block::Stream, BlockRole::End),
            Op(0x5E, "ExecStream", P, {StreamName}),
            Op(0x5F, "RemoveStream", S, {StreamName}),
            Op(0x60, "PopGS", P),
            Op(0x61, "PushGS", P),
            Op(0x62, "SetClipReplace", P, {ClipRegion}),
            Op(0x63, "SetBrushSource", P, {}, sourceOpt, {brush}),
            Op(0x64, "SetCharAngle", P, {CharAngle}),
            Op(0x65, "SetCharScale", P, {CharScale}),
            Op(0x66, "SetCharShear", P, {CharShear}),
            Op(0x67, "SetClipIntersect", P, {ClipRegion}),
            Op(0x68, "SetClipRectangle", P, {ClipRegion, BoundingBox}),
            Op(0x69, "SetClipToPage", P),
            Op(0x6A, "SetColorSpace", P, {ColorSpace}, {PaletteDepth, PaletteData}),
            Op(0x6B, "SetCursor", P, {Point}),
            Op(0x6C, "SetCursorRel", P, {Point}),
            Unchecked(0x6D, "SetHalftoneMethod", Data::None),
            Op(0x6E, "SetFillMode", P, {FillMode}),
            Op(0x6F, "SetFont", P, {FontName, CharSize, SymbolSet}),
            Op(0x70, "SetLineDash", P, {}, {DashOffset}, {{LineDashStyle, SolidLine}}),
            Op(0x71, "SetLineCap", P, {LineCapStyle}),
            Op(0x72, "SetLineJoin", P, {LineJoinStyle}),
            Op(0x73, "SetMiterLimit", P, {MiterLength}),
            Op(0x74, "SetPageDefaultCTM", P),
            Op(0x75, "SetPageOrigin", P, {PageOrigin}),
            Op(0x76, "SetPageRotation", P, {PageAngle}),
            Op(0x77, "SetPageScale", P, {}, {Measure, UnitsPerMeasure, PageScale}),
            Op(0x78, "SetPatternTxMode", P, {TxMode}),
            Op(0x79, "SetPenSource", P, {}, sourceOpt, {pen}),
            Op(0x7A, "SetPenWidth", P, {PenWidth}),
            Op(0x7B, "SetROP", P, {ROP3}),
            Op(0x7C, "SetSourceTxMode", P, {TxMode}),
            Op(0x7D, "SetCharBoldValue", P, {CharBoldValue}),
            Unchecked(0x7E, "SetNeutralAxis", Data::None),
            Op(0x7F, "SetClipMode", P, {ClipMode}),
            Op(0x80, "SetPathToClip", P),
            Unchecked(0x81, "SetCharSubMode", Data::None),
            Unchecked(0x82, "BeginUserDefinedLineCap", Data::None),
            Unchecked(0x83, "EndUserDefinedLineCap", Data::None),
            Op(0x84, "CloseSubPath", P),
            Op(0x85, "NewPath", P),
            Op(0x86, "PaintPath", P),
            Op(0x91, "ArcPath", P, {BoundingBox, StartPoint, EndPoint}, {ArcDirection}),
            Unchecked(0x92, "SetColorTrapping", Data::None),
            WithData(Op(0x93, "BezierPath", P, {}, {PointType, ControlPoint1, ControlPoint2, EndPoint},
                        {{NumberOfPoints, EndPoint}}),
                     Data::IfPoints),
            Unchecked(0x94, "SetAdaptiveHalftoning", Data::None),
            WithData(Op(0x95, "BezierRelPath", P, {}, {PointType, ControlPoint1, ControlPoint2, EndPoint},
                        {{NumberOfPoints, EndPoint}}),
                     Data::IfPoints),
            Op(0x96, "Chord", P, {BoundingBox, StartPoint, EndPoint}),
            Op(0x97, "ChordPath", P, {BoundingBox, StartPoint, EndPoint}),
            Op(0x98, "Ellipse", P, {BoundingBox}),
            Op(0x99, "EllipsePath", P, {BoundingBox}),
            WithData(Op(0x9B, "LinePath", P, {}, {PointType}, {{NumberOfPoints, EndPoint}}), Data::IfPoints),
            WithData(Op(0x9D, "LineRelPath", P, {}, {PointType}, {{NumberOfPoints, EndPoint}}), Data::IfPoints),
            Op(0x9E, "Pie", P, {BoundingBox, StartPoint, EndPoint}),
            Op(0x9F, "PiePath", P, {BoundingBox, StartPoint, EndPoint}),
            Op(0xA0, "Rectangle", P, {BoundingBox}),
            Op(0xA1, "RectanglePath", P, {BoundingBox}),
            Op(0xA2, "RoundRectangle", P, {BoundingBox, EllipseDimension}),
            Op(0xA3, "RoundRectanglePath", P, {BoundingBox, EllipseDimension}),
            Op(0xA8, "Text", P, {TextData}, {XSpacingData, YSpacingData}),
            Op(0xA9, "TextPath", P, {TextData}, {XSpacingData, YSpacingData}),
            WithBlock(Op(0xB0, "BeginImage", P, {ColorMapping, ColorDepth, SourceWidth, SourceHeight}, {},
                         {{DestinationSize, DestinationBox}}),
                      Block::Image, BlockRole::Begin),
            WithBlock(Op(0xB1, "ReadImage", P, {StartLine, BlockHeight, CompressMode},
                         {PadBytesMultiple, BlockByteLength}),
                      Block::Image, BlockRole::Read, Data::Required),
            WithBlock(Op(0xB2, "EndImage", P), Block::Image, BlockRole::End),
            WithBlock(Op(0xB3, "BeginRastPattern", S,
                         {ColorMapping, ColorDepth, SourceWidth, SourceHeight, DestinationSize, PatternDefineID,
                          PatternPersistence}),
                      Block::Pattern, BlockRole::Begin),
            WithBlock(Op(0xB4, "ReadRastPattern", S, {StartLine, BlockHeight, CompressMode},
                         {PadBytesMultiple, BlockByteLength}),
                      Block::Pattern, BlockRole::Read, Data::Required),
            WithBlock(Op(0xB5, "EndRastPattern", S), Block::Pattern, BlockRole::End),
            WithBlock(Unchecked(0xB6, "BeginScan", Data::None), Block::Scan, BlockRole::Begin),
            WithBlock(Unchecked(0xB8, "EndScan", Data::None), Block::Scan, BlockRole::End),
            WithBlock(Unchecked(0xB9, "ScanLineRel", Data::Any), Block::Scan, BlockRole::Read),
            Unchecked(0xBF, "PassThrough"),
        };
        std::map<uint8_t, OpInfo> byTag;
        for (auto& op : list) byTag.emplace(op.tag, std::move(op));
        return byTag;
    }();
    return ops;
}

}  // namespace

const OpInfo* FindOp(uint8_t tag)
{
    const auto& ops = Ops();
    auto it = ops.find(tag);
    return it == ops.end() ? nullptr : &it->second;
}

const AttrInfo* FindAttr(uint16_t id)
{
    static const std::map<uint16_t, const AttrInfo*> byId = [] {
        std::map<uint16_t, const AttrInfo*> m;
        for (const auto& a : Attrs()) m.emplace(a.id, &a);
        return m;
    }();
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

const char* TypeName(uint8_t tag)
{
    switch (tag) {
    case UB: return "ubyte";
    case U16: return "uint16";
    case U32: return "uint32";
    case S16: return "sint16";
    case S32: return "sint32";
    case R32: return "real32";
    case UBA: return "ubyte_array";
    case U16A: return "uint16_array";
    case U32A: return "uint32_array";
    case S16A: return "sint16_array";
    case S32A: return "sint32_array";
    case R32A: return "real32_array";
    case UBXY: return "ubyte_xy";
    case U16XY: return "uint16_xy";
    case U32XY: return "uint32_xy";
    case S16XY: return "sint16_xy";
    case S32XY: return "sint32_xy";
    case R32XY: return "real32_xy";
    case UBBOX: return "ubyte_box";
    case U16BOX: return "uint16_box";
    case U32BOX: return "uint32_box";
    case S16BOX: return "sint16_box";
    case S32BOX: return "sint32_box";
    case R32BOX: return "real32_box";
    default: return nullptr;
    }
}

}  // namespace pxl::tables
