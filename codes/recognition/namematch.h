#pragma once
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// A name with everything a text recognition read tends to get wrong or drop
// taken out: spaces, emoji, punctuation and symbols. Letters and digits stay,
// compatibility forms folded (full-width "Ａ１" is "A1").
QString looseNameKey(const QString &name);

// Whether a chat program cut the name short at its header's width: it ends
// in an ellipsis ("…", "⋯" or "...").
bool isCutName(const QString &name);

// The indices in `names` of the names that `name` can mean once both are
// reduced to looseNameKey: those equal to it or, for a name cut short, those
// that begin with its visible part. None when `name` has nothing left to
// compare.
QVector<int> looseNameCandidates(const QString &name, const QStringList &names);

// The index of the only such name; nothing when there is none or more than one.
std::optional<int> looseNameMatch(const QString &name, const QStringList &names);

// A name with each one-stroke character (一, and the dashes －, —, –, -, ─)
// as 一, reduced as looseNameKey reduces the rest: names that differ only in
// which stroke stands where have the same key.
QString strokeNameKey(const QString &name);

// The indices in `names` of the names that `name`, read surely but for which
// stroke each of its strokes is, can mean: those with the same strokeNameKey,
// or for a name cut short, those whose key begins with its visible part's.
QVector<int> strokeNameCandidates(const QString &name, const QStringList &names);
