// The TWAIN protocol's records and constants, as the protocol documents them (version 1.9 with the
// few 2.x additions a data source meets). Records are packed to 2 bytes; the sizes below are the
// protocol's, checked at compile time so a layout slip cannot reach an application.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 2)

// The array lengths exceed the names: TW_STR32 is 34 bytes, and that spare room for a terminator
// counts in the record sizes checked at the end. TW_STR255 is 256 bytes, so it holds 255
// characters and the terminator.
typedef char TW_STR32[34];
typedef char TW_STR64[66];
typedef char TW_STR128[130];
typedef char TW_STR255[256];

typedef int8_t TW_INT8;
typedef int16_t TW_INT16;
typedef int32_t TW_INT32;
typedef uint8_t TW_UINT8;
typedef uint16_t TW_UINT16;
typedef uint32_t TW_UINT32;
// Two bytes wide, unlike the 4-byte Win32 BOOL. Writing through a BOOL pointer into a TW_BOOL
// field would overwrite the field after it.
typedef uint16_t TW_BOOL;
typedef HANDLE TW_HANDLE;
typedef void* TW_MEMREF;
typedef uintptr_t TW_UINTPTR;

// A fixed-point number worth Whole + Frac / 65536. Frac is unsigned and adds upwards, so a
// negative value rounds Whole down: 8.5 is {8, 32768}, but -1.5 is {-2, 32768}.
typedef struct TW_FIX32 {
    TW_INT16 Whole;
    TW_UINT16 Frac;
} TW_FIX32, *pTW_FIX32;

// The fields are edge positions, not sizes: the width is Right - Left and the height is Bottom -
// Top. The numbers mean nothing without the unit in force (ICAP_UNITS).
typedef struct TW_FRAME {
    TW_FIX32 Left;
    TW_FIX32 Top;
    TW_FIX32 Right;
    TW_FIX32 Bottom;
} TW_FRAME, *pTW_FRAME;

typedef struct TW_VERSION {
    TW_UINT16 MajorNum;
    TW_UINT16 MinorNum;
    TW_UINT16 Language;
    TW_UINT16 Country;
    TW_STR32 Info;
} TW_VERSION, *pTW_VERSION;

// Id is 32 bits on 64-bit Windows too, so it cannot carry a pointer. The 2-byte packing puts
// SupportedGroups at offset 50 (4 + 42 + 2 + 2); natural alignment would move it to 52 and shift
// the three names after it.
typedef struct TW_IDENTITY {
    TW_UINT32 Id;
    TW_VERSION Version;
    TW_UINT16 ProtocolMajor;
    TW_UINT16 ProtocolMinor;
    TW_UINT32 SupportedGroups;
    TW_STR32 Manufacturer;
    TW_STR32 ProductFamily;
    TW_STR32 ProductName;
} TW_IDENTITY, *pTW_IDENTITY;

typedef struct TW_USERINTERFACE {
    TW_BOOL ShowUI;
    TW_BOOL ModalUI;
    TW_HANDLE hParent;
} TW_USERINTERFACE, *pTW_USERINTERFACE;

// ConType must be read before hContainer is interpreted, because the containers carry no tag of
// their own: they begin with ItemType whichever of them it is. The handle is a memory handle, so
// it has to be locked to get at the container.
typedef struct TW_CAPABILITY {
    TW_UINT16 Cap;
    TW_UINT16 ConType;
    TW_HANDLE hContainer;
} TW_CAPABILITY, *pTW_CAPABILITY;

// Item is a 32-bit slot whose meaning comes from ItemType. A TW_FIX32 goes in by copying its four
// bytes, not by converting the number; a 16-byte TW_FRAME or a string does not fit the slot.
typedef struct TW_ONEVALUE {
    TW_UINT16 ItemType;
    TW_UINT32 Item;
} TW_ONEVALUE, *pTW_ONEVALUE;

// ItemList holds NumItems items of ItemType; the container is allocated to its real length.
typedef struct TW_ENUMERATION {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    // This and DefaultIndex are zero-based positions in ItemList, not item values, so both must
    // stay below NumItems.
    TW_UINT32 CurrentIndex;
    TW_UINT32 DefaultIndex;
    // Declared with one byte as a placeholder, so sizeof(TW_ENUMERATION) must not be used to
    // allocate. The length is offset 14 plus the items: three TW_UINT16 values need 14 + 3 * 2 =
    // 20 bytes.
    TW_UINT8 ItemList[1];
} TW_ENUMERATION, *pTW_ENUMERATION;

// Has no current or default index, so its items start at offset 6: ten TW_UINT16 capability ids
// take 6 + 10 * 2 = 26 bytes.
typedef struct TW_ARRAY {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT8 ItemList[1];
} TW_ARRAY, *pTW_ARRAY;

// The five values are raw 32-bit slots, as in TW_ONEVALUE, and must be decoded by ItemType before
// any comparison or arithmetic. For TW_FIX32 the raw order is wrong: 1.0 reads as 0x00000001 and
// 0.5 as 0x80000000, since Whole is the low word.
typedef struct TW_RANGE {
    TW_UINT16 ItemType;
    TW_UINT32 MinValue;
    TW_UINT32 MaxValue;
    // The number of steps comes from dividing by this: 100 to 600 by 100 gives (600 - 100) / 100 +
    // 1 = 6 values. A zero step must be ruled out before dividing.
    TW_UINT32 StepSize;
    TW_UINT32 DefaultValue;
    TW_UINT32 CurrentValue;
} TW_RANGE, *pTW_RANGE;

typedef struct TW_IMAGELAYOUT {
    TW_FRAME Frame;
    TW_UINT32 DocumentNumber;
    TW_UINT32 PageNumber;
    TW_UINT32 FrameNumber;
} TW_IMAGELAYOUT, *pTW_IMAGELAYOUT;

typedef struct TW_IMAGEINFO {
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_INT32 ImageWidth;
    TW_INT32 ImageLength;
    TW_INT16 SamplesPerPixel;
    // Has eight slots whatever the pixel type; SamplesPerPixel tells how many count. A 24-bit RGB
    // image has three samples of 8 bits and a BitsPerPixel of 24.
    TW_INT16 BitsPerSample[8];
    TW_INT16 BitsPerPixel;
    TW_BOOL Planar;
    TW_INT16 PixelType;
    TW_UINT16 Compression;
} TW_IMAGEINFO, *pTW_IMAGEINFO;

// Flags combines one owner bit with one kind bit of TWMF_*, for example TWMF_APPOWNS |
// TWMF_POINTER = 0x0009. With TWMF_HANDLE, TheMem is a handle that must be locked before it is
// used as an address.
typedef struct TW_MEMORY {
    TW_UINT32 Flags;
    TW_UINT32 Length;
    TW_MEMREF TheMem;
} TW_MEMORY, *pTW_MEMORY;

// Describes one strip or tile of an image, not the whole of it. BytesPerRow includes row padding,
// so it can exceed what Columns needs: 2550 gray pixels in rows padded to four bytes take 2552
// bytes each. BytesWritten must not exceed Memory.Length.
typedef struct TW_IMAGEMEMXFER {
    TW_UINT16 Compression;
    TW_UINT32 BytesPerRow;
    TW_UINT32 Columns;
    TW_UINT32 Rows;
    TW_UINT32 XOffset;
    TW_UINT32 YOffset;
    TW_UINT32 BytesWritten;
    TW_MEMORY Memory;
} TW_IMAGEMEMXFER, *pTW_IMAGEMEMXFER;

// The limits within which the application picks its strip buffer; Preferred has to lie between
// MinBufSize and MaxBufSize.
typedef struct TW_SETUPMEMXFER {
    TW_UINT32 MinBufSize;
    TW_UINT32 MaxBufSize;
    TW_UINT32 Preferred;
} TW_SETUPMEMXFER, *pTW_SETUPMEMXFER;

typedef struct TW_SETUPFILEXFER {
    // Shorter than a MAX_PATH buffer of 260 characters, so a path must be checked against 255
    // characters before it is copied here.
    TW_STR255 FileName;
    TW_UINT16 Format;
    TW_INT16 VRefNum;
} TW_SETUPFILEXFER, *pTW_SETUPFILEXFER;

typedef struct TW_PENDINGXFERS {
    // Unsigned, so the protocol's -1 for "more to come, number unknown" appears as 0xFFFF. Test
    // for nonzero rather than for a positive signed value.
    TW_UINT16 Count;
    TW_UINT32 EOJ;
} TW_PENDINGXFERS, *pTW_PENDINGXFERS;

typedef struct TW_STATUS {
    TW_UINT16 ConditionCode;
    TW_UINT16 Reserved;
} TW_STATUS, *pTW_STATUS;

typedef struct TW_EVENT {
    // On Windows this is the address of the application's MSG, which the data source examines to
    // see whether the message is its own.
    TW_MEMREF pEvent;
    TW_UINT16 TWMessage;
} TW_EVENT, *pTW_EVENT;

// The memory functions a version 2 manager offers; this data source declines them.
typedef TW_HANDLE(WINAPI* DSM_MEMALLOCATE)(TW_UINT32 size);
typedef void(WINAPI* DSM_MEMFREE)(TW_HANDLE handle);
typedef TW_MEMREF(WINAPI* DSM_MEMLOCK)(TW_HANDLE handle);
typedef void(WINAPI* DSM_MEMUNLOCK)(TW_HANDLE handle);

#pragma pack(pop)

// The manager's entry point takes a dest because it routes the call to a source; DSENTRYPROC below
// has none, being the source's own entry. Both are __stdcall on 32-bit Windows, where a mismatch
// would unbalance the stack.
typedef TW_UINT16(WINAPI* DSMENTRYPROC)(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat,
                                        TW_UINT16 msg, TW_MEMREF data);
typedef TW_UINT16(WINAPI* DSENTRYPROC)(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                       TW_MEMREF data);

#pragma pack(push, 2)
// The packing is pushed again because this record needs DSMENTRYPROC, declared after the first
// pop. Without it a 64-bit build would put DSM_Entry at offset 8 and make the record 48 bytes
// instead of 4 + 5 * 8 = 44.
typedef struct TW_ENTRYPOINT {
    TW_UINT32 Size;
    DSMENTRYPROC DSM_Entry;
    DSM_MEMALLOCATE DSM_MemAllocate;
    DSM_MEMFREE DSM_MemFree;
    DSM_MEMLOCK DSM_MemLock;
    DSM_MEMUNLOCK DSM_MemUnlock;
} TW_ENTRYPOINT, *pTW_ENTRYPOINT;
#pragma pack(pop)

// Data groups.
#define DG_CONTROL 0x0001UL
// The groups are single bits so that TW_IDENTITY.SupportedGroups can hold a set: control and image
// together are 0x0003.
#define DG_IMAGE 0x0002UL
#define DG_AUDIO 0x0004UL

// Data argument types.
#define DAT_NULL 0x0000
#define DAT_CAPABILITY 0x0001
#define DAT_EVENT 0x0002
#define DAT_IDENTITY 0x0003
#define DAT_PARENT 0x0004
#define DAT_PENDINGXFERS 0x0005
#define DAT_SETUPMEMXFER 0x0006
#define DAT_SETUPFILEXFER 0x0007
#define DAT_STATUS 0x0008
#define DAT_USERINTERFACE 0x0009
#define DAT_XFERGROUP 0x000A
#define DAT_CUSTOMDSDATA 0x000C
#define DAT_DEVICEEVENT 0x000D
#define DAT_FILESYSTEM 0x000E
#define DAT_PASSTHRU 0x000F
#define DAT_CALLBACK 0x0010
#define DAT_STATUSUTF8 0x0011
#define DAT_ENTRYPOINT 0x0403
// The 0x01xx types are used with DG_IMAGE and those above with DG_CONTROL, so a dispatcher has to
// check the group as well as the type.
#define DAT_IMAGEINFO 0x0101
#define DAT_IMAGELAYOUT 0x0102
#define DAT_IMAGEMEMXFER 0x0103
#define DAT_IMAGENATIVEXFER 0x0104
#define DAT_IMAGEFILEXFER 0x0105
#define DAT_CIECOLOR 0x0106
#define DAT_GRAYRESPONSE 0x0107
#define DAT_RGBRESPONSE 0x0108
#define DAT_JPEGCOMPRESSION 0x0109
#define DAT_PALETTE8 0x010A
#define DAT_EXTIMAGEINFO 0x010B

// Messages.
#define MSG_NULL 0x0000
#define MSG_CUSTOMBASE 0x8000
#define MSG_GET 0x0001
#define MSG_GETCURRENT 0x0002
#define MSG_GETDEFAULT 0x0003
#define MSG_GETFIRST 0x0004
#define MSG_GETNEXT 0x0005
#define MSG_SET 0x0006
#define MSG_RESET 0x0007
#define MSG_QUERYSUPPORT 0x0008
// This and the next three travel from the data source to the application, against the direction of
// most other messages.
#define MSG_XFERREADY 0x0101
#define MSG_CLOSEDSREQ 0x0102
#define MSG_CLOSEDSOK 0x0103
#define MSG_DEVICEEVENT 0x0104
#define MSG_CHECKSTATUS 0x0201
#define MSG_OPENDSM 0x0301
#define MSG_CLOSEDSM 0x0302
#define MSG_OPENDS 0x0401
#define MSG_CLOSEDS 0x0402
#define MSG_USERSELECT 0x0403
#define MSG_DISABLEDS 0x0501
#define MSG_ENABLEDS 0x0502
#define MSG_ENABLEDSUIONLY 0x0503
#define MSG_PROCESSEVENT 0x0601
#define MSG_ENDXFER 0x0701
#define MSG_STOPFEEDER 0x0702
#define MSG_REGISTER_CALLBACK 0x0902
#define MSG_RESETALL 0x0A01

// Return codes.
#define TWRC_SUCCESS 0
// Return codes and condition codes are separate number spaces that overlap: 3 is TWRC_CANCEL here
// and TWCC_NODS below. A call returns a TWRC_ value; the TWCC_ reason is fetched afterwards
// through DAT_STATUS.
#define TWRC_FAILURE 1
#define TWRC_CHECKSTATUS 2
#define TWRC_CANCEL 3
#define TWRC_DSEVENT 4
// Tells the application to dispatch the message itself; after TWRC_DSEVENT it must not, as the
// source has consumed it.
#define TWRC_NOTDSEVENT 5
// The success result that ends an image. In a memory transfer the earlier strips return
// TWRC_SUCCESS and the last one returns this.
#define TWRC_XFERDONE 6
#define TWRC_ENDOFLIST 7
#define TWRC_INFONOTSUPPORTED 8
#define TWRC_DATANOTAVAILABLE 9

// Condition codes.
#define TWCC_SUCCESS 0
#define TWCC_BUMMER 1
#define TWCC_LOWMEMORY 2
#define TWCC_NODS 3
#define TWCC_MAXCONNECTIONS 4
#define TWCC_OPERATIONERROR 5
#define TWCC_BADCAP 6
#define TWCC_BADPROTOCOL 9
#define TWCC_BADVALUE 10
#define TWCC_SEQERROR 11
#define TWCC_BADDEST 12
#define TWCC_CAPUNSUPPORTED 13
#define TWCC_CAPBADOPERATION 14
#define TWCC_CAPSEQERROR 15
#define TWCC_DENIED 16
#define TWCC_FILEEXISTS 17
#define TWCC_FILENOTFOUND 18
#define TWCC_NOTEMPTY 19
#define TWCC_PAPERJAM 20
#define TWCC_PAPERDOUBLEFEED 21
#define TWCC_FILEWRITEERROR 22
#define TWCC_CHECKDEVICEONLINE 23

// Container types.
#define TWON_ARRAY 3
#define TWON_ENUMERATION 4
#define TWON_ONEVALUE 5
#define TWON_RANGE 6
#define TWON_DONTCARE16 0xFFFF
#define TWON_DONTCARE32 0xFFFFFFFFUL

// Item types.
#define TWTY_INT8 0x0000
// The type number is not a size. In bytes the items from TWTY_INT8 to TWTY_STR255 take 1, 2, 4, 1,
// 2, 4, 2, 4, 16, 34, 66, 130 and 256, which is what an ItemList must be stepped by.
#define TWTY_INT16 0x0001
#define TWTY_INT32 0x0002
#define TWTY_UINT8 0x0003
#define TWTY_UINT16 0x0004
#define TWTY_UINT32 0x0005
#define TWTY_BOOL 0x0006
#define TWTY_FIX32 0x0007
#define TWTY_FRAME 0x0008
#define TWTY_STR32 0x0009
#define TWTY_STR64 0x000A
#define TWTY_STR128 0x000B
#define TWTY_STR255 0x000C

// Operations a capability supports (MSG_QUERYSUPPORT).
#define TWQC_GET 0x0001
// The bits are added up in one answer: a capability that can be read but not changed gives 0x0001
// + 0x0004 + 0x0008 = 0x000D, and one with the full set gives 0x001F.
#define TWQC_SET 0x0002
#define TWQC_GETDEFAULT 0x0004
#define TWQC_GETCURRENT 0x0008
#define TWQC_RESET 0x0010

// Memory flags of TW_MEMORY.
#define TWMF_APPOWNS 0x0001
#define TWMF_DSMOWNS 0x0002
#define TWMF_DSOWNS 0x0004
#define TWMF_POINTER 0x0008
#define TWMF_HANDLE 0x0010

// Capabilities.
#define CAP_CUSTOMBASE 0x8000
#define CAP_XFERCOUNT 0x0001
#define ICAP_COMPRESSION 0x0100
#define ICAP_PIXELTYPE 0x0101
#define ICAP_UNITS 0x0102
#define ICAP_XFERMECH 0x0103
#define CAP_AUTHOR 0x1000
#define CAP_CAPTION 0x1001
#define CAP_FEEDERENABLED 0x1002
#define CAP_FEEDERLOADED 0x1003
#define CAP_TIMEDATE 0x1004
#define CAP_SUPPORTEDCAPS 0x1005
#define CAP_EXTENDEDCAPS 0x1006
#define CAP_AUTOFEED 0x1007
#define CAP_CLEARPAGE 0x1008
#define CAP_FEEDPAGE 0x1009
#define CAP_REWINDPAGE 0x100A
#define CAP_INDICATORS 0x100B
#define CAP_SUPPORTEDCAPSEXT 0x100C
#define CAP_PAPERDETECTABLE 0x100D
#define CAP_UICONTROLLABLE 0x100E
#define CAP_DEVICEONLINE 0x100F
#define CAP_AUTOSCAN 0x1010
#define CAP_THUMBNAILSENABLED 0x1011
#define CAP_DUPLEX 0x1012
#define CAP_DUPLEXENABLED 0x1013
#define CAP_ENABLEDSUIONLY 0x1014
#define CAP_CUSTOMDSDATA 0x1015
#define CAP_ENDORSER 0x1016
#define CAP_JOBCONTROL 0x1017
#define CAP_FEEDERALIGNMENT 0x102D
#define CAP_FEEDERORDER 0x102E
#define CAP_REACQUIREALLOWED 0x1030
#define ICAP_AUTOBRIGHT 0x1100
#define ICAP_BRIGHTNESS 0x1101
#define ICAP_CONTRAST 0x1103
#define ICAP_CUSTHALFTONE 0x1104
#define ICAP_EXPOSURETIME 0x1105
#define ICAP_FILTER 0x1106
#define ICAP_FLASHUSED 0x1107
#define ICAP_GAMMA 0x1108
#define ICAP_HALFTONES 0x1109
#define ICAP_HIGHLIGHT 0x110A
#define ICAP_IMAGEFILEFORMAT 0x110C
#define ICAP_LAMPSTATE 0x110D
#define ICAP_LIGHTSOURCE 0x110E
#define ICAP_ORIENTATION 0x1110
#define ICAP_PHYSICALWIDTH 0x1111
#define ICAP_PHYSICALHEIGHT 0x1112
#define ICAP_SHADOW 0x1113
#define ICAP_FRAMES 0x1114
#define ICAP_XNATIVERESOLUTION 0x1116
#define ICAP_YNATIVERESOLUTION 0x1117
#define ICAP_XRESOLUTION 0x1118
#define ICAP_YRESOLUTION 0x1119
#define ICAP_MAXFRAMES 0x111A
#define ICAP_TILES 0x111B
#define ICAP_BITORDER 0x111C
#define ICAP_CCITTKFACTOR 0x111D
#define ICAP_LIGHTPATH 0x111E
#define ICAP_PIXELFLAVOR 0x111F
#define ICAP_PLANARCHUNKY 0x1120
#define ICAP_ROTATION 0x1121
#define ICAP_SUPPORTEDSIZES 0x1122
#define ICAP_THRESHOLD 0x1123
#define ICAP_XSCALING 0x1124
#define ICAP_YSCALING 0x1125
#define ICAP_BITORDERCODES 0x1126
#define ICAP_PIXELFLAVORCODES 0x1127
#define ICAP_JPEGPIXELTYPE 0x1128
#define ICAP_TIMEFILL 0x112A
#define ICAP_BITDEPTH 0x112B
#define ICAP_BITDEPTHREDUCTION 0x112C

// Capability values.
#define TWPT_BW 0
#define TWPT_GRAY 1
#define TWPT_RGB 2
#define TWPT_PALETTE 3
#define TWPT_CMY 4
#define TWPT_CMYK 5

#define TWSX_NATIVE 0
#define TWSX_FILE 1
#define TWSX_MEMORY 2

#define TWFF_TIFF 0
#define TWFF_PICT 1
#define TWFF_BMP 2
#define TWFF_XBM 3
#define TWFF_JFIF 4
#define TWFF_FPX 5
#define TWFF_TIFFMULTI 6
#define TWFF_PNG 7

// The unit applies to frames, physical sizes and resolutions alike, so values must be converted
// when it changes: 8.5 inches is 21.59 centimeters, while 300 per inch is about 118.11 per
// centimeter.
#define TWUN_INCHES 0
#define TWUN_CENTIMETERS 1
#define TWUN_PICAS 2
#define TWUN_POINTS 3
#define TWUN_TWIPS 4
#define TWUN_PIXELS 5

#define TWCP_NONE 0

#define TWBO_LSBFIRST 0
#define TWBO_MSBFIRST 1

#define TWBR_THRESHOLD 0
#define TWBR_HALFTONE 1
#define TWBR_CUSTHALFTONE 2
#define TWBR_DIFFUSION 3

#define TWPC_CHUNKY 0
#define TWPC_PLANAR 1

// Chocolate means that a zero pixel is black, vanilla that it is white. Mixing them up yields a
// negative image.
#define TWPF_CHOCOLATE 0
#define TWPF_VANILLA 1

#define TWFA_NONE 0
#define TWFA_LEFT 1
#define TWFA_CENTER 2
#define TWFA_RIGHT 3

#define TWSS_NONE 0
#define TWSS_A4 1
// Several sizes have two names for one number (A4, B4, B6 and B3), so a switch that lists both
// names of a pair does not compile.
#define TWSS_A4LETTER 1
#define TWSS_B5LETTER 2
#define TWSS_USLETTER 3
#define TWSS_USLEGAL 4
#define TWSS_A5 5
#define TWSS_B4 6
#define TWSS_ISOB4 6
#define TWSS_B6 7
#define TWSS_ISOB6 7
#define TWSS_USLEDGER 9
#define TWSS_USEXECUTIVE 10
#define TWSS_A3 11
#define TWSS_B3 12
#define TWSS_ISOB3 12
#define TWSS_A6 13
#define TWSS_C4 14
#define TWSS_C5 15
#define TWSS_C6 16
#define TWSS_ISOB5 29
#define TWSS_BUSINESSCARD 53

#define TWLG_USA 13
#define TWCY_USA 1

// TW_FIX32 and TW_FRAME are 4 and 16 bytes; TW_IDENTITY is 156 bytes on every platform.
static_assert(sizeof(TW_FIX32) == 4, "TW_FIX32");
static_assert(sizeof(TW_FRAME) == 16, "TW_FRAME");
static_assert(sizeof(TW_VERSION) == 42, "TW_VERSION");
static_assert(sizeof(TW_IDENTITY) == 156, "TW_IDENTITY");
static_assert(offsetof(TW_IDENTITY, ProductName) == 122, "TW_IDENTITY.ProductName");
// Packing at work: natural alignment would pad after ItemType and give 8 bytes.
static_assert(sizeof(TW_ONEVALUE) == 6, "TW_ONEVALUE");
static_assert(offsetof(TW_ENUMERATION, ItemList) == 14, "TW_ENUMERATION.ItemList");
static_assert(offsetof(TW_ARRAY, ItemList) == 6, "TW_ARRAY.ItemList");
static_assert(sizeof(TW_RANGE) == 22, "TW_RANGE");
static_assert(sizeof(TW_IMAGELAYOUT) == 28, "TW_IMAGELAYOUT");
static_assert(sizeof(TW_IMAGEINFO) == 42, "TW_IMAGEINFO");
static_assert(sizeof(TW_SETUPMEMXFER) == 12, "TW_SETUPMEMXFER");
static_assert(sizeof(TW_SETUPFILEXFER) == 260, "TW_SETUPFILEXFER");
static_assert(sizeof(TW_PENDINGXFERS) == 6, "TW_PENDINGXFERS");
static_assert(sizeof(TW_STATUS) == 4, "TW_STATUS");
// Records holding a handle or pointer: the sizes of a 32-bit data source, and their 64-bit forms.
static_assert(sizeof(TW_USERINTERFACE) == 4 + sizeof(void*), "TW_USERINTERFACE");
static_assert(sizeof(TW_CAPABILITY) == 4 + sizeof(void*), "TW_CAPABILITY");
static_assert(sizeof(TW_MEMORY) == 8 + sizeof(void*), "TW_MEMORY");
static_assert(sizeof(TW_IMAGEMEMXFER) == 26 + sizeof(TW_MEMORY), "TW_IMAGEMEMXFER");
static_assert(sizeof(TW_EVENT) == 2 + sizeof(void*), "TW_EVENT");
static_assert(sizeof(TW_ENTRYPOINT) == 4 + 5 * sizeof(void*), "TW_ENTRYPOINT");
#if !defined(_WIN64)
// The sums above follow the pointer size; these literals fix the 32-bit result independently: 26 +
// 8 + 4 = 38.
static_assert(sizeof(TW_IMAGEMEMXFER) == 38, "TW_IMAGEMEMXFER (32-bit)");
static_assert(sizeof(TW_CAPABILITY) == 8, "TW_CAPABILITY (32-bit)");
#endif
