#pragma once

#include "platform/fontcatalog.h"

class QtFontCatalog : public FontCatalog {
public:
    QStringList families() const override;
};
