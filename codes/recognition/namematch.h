#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// A name with everything a text recognition read tends to get wrong or drop
// taken out: spaces, emoji, punctuation and symbols. Letters and digits stay,
// compatibility forms folded (full-width "Ａ１" is "A1").
QString looseNameKey(const QString &name);

// The index in `names` of the only name equal to `name` once both are reduced
// to looseNameKey; nothing when no name or more than one is, or when `name`
// has nothing left to compare.
std::optional<int> looseNameMatch(const QString &name, const QStringList &names);
