// The option sets of the record-access components and controls, registered
// with the meta-object system so forms can set them by their stored values.
#pragma once

#include <QFlags>
#include <QObject>

namespace Zov {
// Gives the namespace a meta-object, which the Q_FLAG_NS and Q_ENUM_NS lines below need.
Q_NAMESPACE

enum TGetsFlag
{
    // Flag values are single bits so that they combine: external and internal together are 0x3.
    gfExternal = 0x1,
    gfInternal = 0x2
};
Q_DECLARE_FLAGS(TGetsFlags, TGetsFlag)
Q_FLAG_NS(TGetsFlags)

enum TGetsOption
{
    goDDHelp = 0x1
};
Q_DECLARE_FLAGS(TGetsOptions, TGetsOption)
Q_FLAG_NS(TGetsOptions)

enum TFilerFlag
{
    ffLock = 0x1
};
Q_DECLARE_FLAGS(TFilerFlags, TFilerFlag)
Q_FLAG_NS(TFilerFlags)

enum TFilerOption
{
    foNotEditable = 0x1,
    foProcessProblemList = 0x2
};
Q_DECLARE_FLAGS(TFilerOptions, TFilerOption)
Q_FLAG_NS(TFilerOptions)

enum TListerFlag
{
    lfBackwards = 0x1,
    lfInternal = 0x2
};
Q_DECLARE_FLAGS(TListerFlags, TListerFlag)
Q_FLAG_NS(TListerFlags)

enum TListerOption
{
    loPackedResults = 0x1,
    loReturnWriteIDs = 0x2,
    // TZovLookUp::LookUpFor depends on this option, as it shows the record's first index value.
    loReturnIXValues = 0x4,
    loQuickList = 0x8
};
Q_DECLARE_FLAGS(TListerOptions, TListerOption)
Q_FLAG_NS(TListerOptions)

enum TFinderFlag
{
    fnfAllowNumeric = 0x1,
    fnfMultipleIndex = 0x2,
    fnfOnlyExact = 0x4,
    fnfQuickLookup = 0x8,
    fnfXactMatch = 0x10
};
Q_DECLARE_FLAGS(TFinderFlags, TFinderFlag)
Q_FLAG_NS(TFinderFlags)

enum TFinderOption
{
    // Shares its prefix and the value 0x1 with foNotEditable of TFilerOption; the separate flag
    // types keep the two apart.
    foReturnWriteIDs = 0x1
};
Q_DECLARE_FLAGS(TFinderOptions, TFinderOption)
Q_FLAG_NS(TFinderOptions)

enum TCntrlOption
{
    // Without this option the memo and the radio group do not queue their changes on the filer
    // when left.
    coValOnExit = 0x1
};
Q_DECLARE_FLAGS(TCntrlOptions, TCntrlOption)
Q_FLAG_NS(TCntrlOptions)

enum TZovMemoStyle
{
    // These are alternatives, not bits, so they form a plain enum and must not be combined.
    msWrapped,
    msByLines
};
Q_ENUM_NS(TZovMemoStyle)

} // namespace Zov

// Makes combining two enumerators with | yield the flag type; the built-in operator would give an
// int, which does not convert to it.
Q_DECLARE_OPERATORS_FOR_FLAGS(Zov::TGetsFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(Zov::TGetsOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(Zov::TFilerFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(Zov::TFilerOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(Zov::TListerFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(Zov::TListerOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(Zov::TFinderFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(Zov::TFinderOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(Zov::TCntrlOptions)

// The names as the forms use them.
using namespace Zov;
