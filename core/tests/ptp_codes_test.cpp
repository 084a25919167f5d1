/*
 * Drives three lookups with tables of inputs and expected results: an operation code to its name,
 * a response code to the sentence for it, and a file name to its object format code. Each test
 * walks its own table and compares row by row with non-fatal checks, so one wrong row does not
 * hide the rows after it. The tables also hold inputs without an entry of their own, which pin the
 * fallback answer of each lookup. The tests share no state and can run in any order.
 */
#include "ptp/codes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace codes = qx::ptp::codes;

// 0x1017 lies in a gap between two named codes, 0x1016 and 0x1019, and 0x9806 just past a named
// run, so a lookup that works by range instead of by exact code fails here.
TEST(PtpCodes, OperationNames) {
    struct Case {
        uint16_t code;
        const char* name;
    };
    const Case cases[] = {
        {0x1001, "GetDeviceInfo"},      {0x1002, "OpenSession"},        {0x1003, "CloseSession"},
        {0x1004, "GetStorageIDs"},      {0x1005, "GetStorageInfo"},     {0x1006, "GetNumObjects"},
        {0x1007, "GetObjectHandles"},   {0x1008, "GetObjectInfo"},      {0x1009, "GetObject"},
        {0x100A, "GetThumb"},           {0x100B, "DeleteObject"},       {0x100C, "SendObjectInfo"},
        {0x100D, "SendObject"},         {0x1014, "GetDevicePropDesc"},  {0x1015, "GetDevicePropValue"},
        {0x1016, "SetDevicePropValue"}, {0x1019, "MoveObject"},         {0x101A, "CopyObject"},
        {0x101B, "GetPartialObject"},   {0x95C1, "GetPartialObject64"}, {0x9801, "GetObjectPropsSupported"},
        {0x9802, "GetObjectPropDesc"},  {0x9803, "GetObjectPropValue"}, {0x9804, "SetObjectPropValue"},
        {0x9805, "GetObjectPropList"},  {0x9806, "Operation"},          {0x0000, "Operation"},
        {0x1017, "Operation"},          {0xFFFF, "Operation"},
    };
    // The code is printed in hex so that a failure can be searched for in the table as it is
    // written.
    for (const Case& c : cases) EXPECT_STREQ(codes::op::name(c.code), c.name) << std::hex << c.code;
}

// Unlisted codes between known ones (0x2004, 0x200B) and 0 must all give the one general sentence,
// never a null pointer or a neighbour's text.
TEST(PtpCodes, ResponseTexts) {
    struct Case {
        uint16_t code;
        const char* text;
    };
    const Case cases[] = {
        {0x2001, "OK"},
        {0x2002, "The phone reported an error"},
        {0x2003, "The connection to the phone was reset"},
        {0x2005, "The phone doesn't support this"},
        {0x2006, "The phone doesn't support this option"},
        {0x2007, "The transfer didn't finish"},
        {0x2008, "That storage isn't available"},
        {0x2009, "That file is no longer on the phone"},
        {0x200C, "The phone is full"},
        {0x200D, "That file is protected"},
        {0x200E, "That storage is read-only"},
        {0x200F, "The phone didn't allow it (is it unlocked?)"},
        {0x2010, "No thumbnail"},
        {0x2013, "The storage isn't available (unlock the phone)"},
        {0x2019, "The phone is busy"},
        {0x201A, "That folder is no longer on the phone"},
        {0x201E, "A session is already open"},
        {0x201F, "Cancelled"},
        {0xA803, "The phone refused that value (check the name)"},
        {0xA809, "The file is too large for this storage"},
        {0x2004, "The phone refused the request"},
        {0x200B, "The phone refused the request"},
        {0xA801, "The phone refused the request"},
        {0x0000, "The phone refused the request"},
    };
    for (const Case& c : cases) EXPECT_STREQ(codes::rc::describe(c.code), c.text) << std::hex << c.code;
}

// Only the text after the last dot decides, whatever the case of its ASCII letters: "tar.gz.jpg"
// is 0x3801, while "photo.jpg.bak" falls back to 0x3000. The extension must match whole, so
// "a.jpgx" and "a.jp" fall back too. A name may be nothing but an extension, as ".jpeg" is.
TEST(PtpCodes, FormatForName) {
    struct Case {
        const char* name;
        uint16_t format;
    };
    const Case cases[] = {
        {"IMG.JPG", 0x3801},         {"img.jpg", 0x3801},      {"a.jpeg", 0x3801},    {".jpeg", 0x3801},
        {"p.png", 0x380B},           {"p.gif", 0x3807},        {"p.bmp", 0x3804},     {"p.tif", 0x380D},
        {"p.TIFF", 0x380D},          {"raw.dng", 0x3811},      {"p.heic", 0x3812},    {"p.HEIF", 0x3812},
        {"p.webp", 0xB804},          {"v.mp4", 0xB982},        {"v.m4v", 0xB982},     {"clip.MOV", 0xB982},
        {"v.3gp", 0xB984},           {"v.3gpp", 0xB984},       {"v.avi", 0x300A},     {"v.mpg", 0x300B},
        {"v.mpeg", 0x300B},          {"s.mp3", 0x3009},        {"s.wav", 0x3008},     {"s.m4a", 0xB985},
        {"s.aac", 0xB903},           {"s.ogg", 0xB902},        {"s.opus", 0xB902},    {"s.flac", 0xB906},
        {"notes.txt", 0x3004},       {"page.htm", 0x3005},     {"page.html", 0x3005}, {"archive.tar.GZ", 0x3000},
        {"README", 0x3000},          {"name.", 0x3000},        {"", 0x3000},          {".", 0x3000},
        {"photo.jpg.bak", 0x3000},   {"a.jpgx", 0x3000},       {"a.jp", 0x3000},      {"tar.gz.jpg", 0x3801},
        {"caf\xC3\xA9.JPG", 0x3801}, {"x.J\xC3\xA9G", 0x3000},
    };
    // A failure prints both formats in decimal: 0x3801 shows as 14337.
    for (const Case& c : cases) EXPECT_EQ(codes::format::for_name(c.name), c.format) << c.name;
}
