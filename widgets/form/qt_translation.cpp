// SPDX-License-Identifier: MIT
#include "qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The language whose English name matches the file's name ("Korean").
QLocale LocaleForName(const QString& name) {
  // A name that several languages could match goes to the lowest enum value, since the search
  // stops at its first hit.
  for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l) {
    const auto language = static_cast<QLocale::Language>(l);
    if (QLocale::languageToString(language).compare(name, Qt::CaseInsensitive) == 0)
      return QLocale(language);
  }
  // A name that matches nothing becomes the C locale, which FollowLanguageInQt takes as having no
  // translation.
  return QLocale::c();
}

}  // namespace

bool FollowLanguageInQt(const std::string& languageName) {
  static QTranslator* installed = nullptr;
  // The old translator goes first, so a language without a translation falls back to Qt's built-in
  // texts, not the previous language's.
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  const QLocale locale = LocaleForName(QString::fromStdString(languageName));
  if (locale.language() == QLocale::C) return false;
  auto* translator = new QTranslator;
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  // Kept for the next call, which removes and deletes it.
  installed = translator;
  return true;
}
