#include "codes/recognition/namecheck.h"

#include "codes/recognition/namematch.h"

namespace {

// The names kept per window: enough for the switches of a moment.
constexpr int kKeptPerWindow = 8;

bool isOwnText(const QString &name, const QStringList &ownTexts)
{
  const QString key = looseNameKey(name);
  if (key.isEmpty())
    return false;
  for (const QString &text : ownTexts)
    if (looseNameKey(text).contains(key))
      return true;
  return false;
}

} // namespace

bool NameCheck::isPartOfAny(const QString &name, const QStringList &names)
{
  const QString key = looseNameKey(name); // a cut name's "…" counts for nothing
  if (key.isEmpty())
    return false;
  for (const QString &other : names) {
    const QString otherKey = looseNameKey(other);
    if (otherKey != key && otherKey.contains(key))
      return true;
  }
  return false;
}

QStringList NameCheck::recentIn(quintptr window, Clock::time_point now) const
{
  QStringList names;
  for (const Shown &shown : m_shown.value(window))
    if (now - shown.at <= kMoment)
      names << shown.customer;
  return names;
}

NameCheck::Verdict NameCheck::judge(const NameRead &read, const std::optional<QString> &customer, Clock::time_point now) const
{
  // A title, or the user's word, is the program's own text or the user's.
  if (read.source != NameRead::Source::Capture)
    return Verdict::Show;
  QStringList recent = recentIn(read.facts.window, now);
  if (customer)
    recent.removeAll(*customer); // a cut name of the customer shown is that customer
  const bool partOfRecent = isPartOfAny(read.name, recent);
  const bool settled = read.remembered || read.passes >= 2;
  if (customer) {
    // A known customer shows at once, unless the name is what is left of
    // another name this window just showed: then only where a name begins,
    // read alike twice.
    if (!partOfRecent || (read.facts.atMargin && settled))
      return Verdict::Show;
    return read.facts.atMargin && !settled ? Verdict::Wait : Verdict::Ask;
  }
  // Nothing left of the name once its decorations went: no row for no one.
  if (looseNameKey(read.name).isEmpty())
    return Verdict::Wait;
  if (partOfRecent || !read.facts.atMargin || isOwnText(read.name, read.facts.ownTexts))
    return Verdict::Ask;
  return settled ? Verdict::Show : Verdict::Wait;
}

void NameCheck::shown(quintptr window, const QString &customer, Clock::time_point now)
{
  QVector<Shown> &names = m_shown[window];
  for (int i = names.size() - 1; i >= 0; --i)
    if (names.at(i).customer == customer || now - names.at(i).at > kMoment)
      names.remove(i);
  names.append({customer, now});
  if (names.size() > kKeptPerWindow)
    names.remove(0, names.size() - kKeptPerWindow);
}
