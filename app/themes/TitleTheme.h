#pragma once

#include "app/themes/Theme.h"

// The tab style of folder notes: type 0 the full title tab, type 1 the mini one.
class TitleTheme : public Theme {
public:
    explicit TitleTheme(int type = 0) : type_(type) {}
    std::unique_ptr<Theme> copy() const override { return std::unique_ptr<Theme>(new TitleTheme(*this)); }
    int type() const { return type_; }

private:
    TitleTheme(const TitleTheme &) = default;
    int type_;
};
