/*
 * Copies one field object's IENS, text and values into the label.
 */
#include "records/zov_label.h"

#include "records/zov_objects.h"

void TZovLabel::fillFrom(const TZovFieldObj &field)
{
    SetIENS(field.IENS());
    setText(field.External);
    setFilledValues(field.Internal, text());
}
