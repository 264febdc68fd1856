// The published properties the data-aware controls share, declared in
// each control class so that forms can set them by their stored values.
#pragma once

#include "records/zov_data_control.h"
#include "records/zov_filer.h"
#include "records/zov_gets.h"
#include "records/zov_help.h"
#include "records/zov_lister.h"
#include "records/zov_validator.h"

// The common published properties of the data-aware controls.
#define TZOV_CONTROL_PROPERTIES                                                                              \
    Q_PROPERTY(QString ZovFile READ ZovFile WRITE setZovFile)                                                \
    Q_PROPERTY(QString ZovField READ ZovField WRITE setZovField)                                             \
    Q_PROPERTY(TZovGets *ZovGets READ ZovGets WRITE setZovGets)                                              \
    Q_PROPERTY(TZovFiler *ZovFiler READ ZovFiler WRITE setZovFiler)                                          \
    Q_PROPERTY(bool ZovRequired READ ZovRequired WRITE setZovRequired)                                       \
    Q_PROPERTY(QString ZovDisplayName READ ZovDisplayName WRITE setZovDisplayName)                           \
    Q_PROPERTY(Zov::TCntrlOptions ZovCtrlOptions READ ZovCtrlOptions WRITE setZovCtrlOptions)                \
    Q_PROPERTY(QString IENS READ IENS WRITE SetIENS)                                                         \
    Q_PROPERTY(QString InternalValue READ InternalValue WRITE setInternalValue)                              \
    Q_PROPERTY(QString ExternalValue READ ExternalValue WRITE setExternalValue)                              \
    Q_PROPERTY(bool Modified READ Modified WRITE setModified)

// Kept apart from the common set so that a class publishes a validator only if it uses one. The
// class must have or inherit the accessors named here. validateText returns false without a
// validator; after a successful check it takes the internal and external values from results 0 and
// 1.
#define TZOV_VALIDATOR_PROPERTY                                                                              \
    Q_PROPERTY(TZovValidator *ZovValidator READ ZovValidator WRITE setZovValidator)
// GetHelpObj uses this component to fetch the field's help when none is held yet, and then keeps
// the result for later requests.
#define TZOV_HELP_PROPERTY Q_PROPERTY(TZovHelp *ZovHelp READ ZovHelp WRITE setZovHelp)
// The source of a combo box's items. Without it readListerPage returns false, listerRow gives -1
// and the look-up box cannot search, though text can still be typed.
#define TZOV_LISTER_PROPERTY Q_PROPERTY(TZovLister *ZovLister READ ZovLister WRITE setZovLister)
