#include "LanguageManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QSettings>

namespace {
QSettings languageStore()
{
    return QSettings(QString::fromLatin1(LanguageManager::kSettingsOrganisation),
                     QString::fromLatin1(LanguageManager::kSettingsApplication));
}
const QString kEnglishCatalogue = QStringLiteral(":/i18n/rezivarivo_en.qm");
// Qt's own texts that its Spanish catalogue lacks (those Qt 6 moved to
// contexts the catalogue does not have yet), in a catalogue of ours.
const QString kQtSupplement = QStringLiteral(":/i18n/qt_supplement_es.qm");
} // namespace

LanguageManager* LanguageManager::instance()
{
    static LanguageManager manager;
    return &manager;
}

void LanguageManager::init(QQmlEngine* engine)
{
    m_engine = engine;
    // A QQmlApplicationEngine installs Qt's catalogue for the system's locale
    // of its own accord, as a translator it owns, when it loads its first
    // scene. Left in place, it would answer for Qt's texts in the system's
    // language whatever the user chose, and no switch could take it away:
    // Qt's language is ours to set. Installing a translator sends the
    // application a language change at once, so the filter takes it out
    // before the scene is made.
    if (engine && QCoreApplication::instance() && !m_watchingApp) {
        QCoreApplication::instance()->installEventFilter(this);
        m_watchingApp = true;
    }
    removeEngineTranslators();
    const QString stored = languageStore().value(QString::fromLatin1(kLanguageKey), QStringLiteral("auto")).toString();
    if (stored == QLatin1String("es") || stored == QLatin1String("en") || stored == QLatin1String("auto"))
        m_current = stored;
    else
        m_current = QStringLiteral("auto");
    apply();
}

void LanguageManager::removeEngineTranslators()
{
    if (!m_engine)
        return;
    const auto own = m_engine->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly);
    for (QTranslator* t : own)
        QCoreApplication::removeTranslator(t);
}

bool LanguageManager::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && watched == QCoreApplication::instance())
        removeEngineTranslators();
    return QObject::eventFilter(watched, event);
}

QString LanguageManager::effectiveLanguage() const
{
    if (m_current == QLatin1String("es") || m_current == QLatin1String("en"))
        return m_current;
    return QLocale::system().name().toLower().startsWith(QLatin1String("es")) ? QStringLiteral("es")
                                                                               : QStringLiteral("en");
}

void LanguageManager::setLanguage(const QString& lang)
{
    if (lang == m_current)
        return;
    m_current = lang;
    languageStore().setValue(QString::fromLatin1(kLanguageKey), lang);
    apply();
    emit languageChanged();
}

void LanguageManager::apply()
{
    if (effectiveLanguage() == QLatin1String("en")) {
        if (!m_installed) {
            if (m_translator.load(kEnglishCatalogue)) {
                QCoreApplication::installTranslator(&m_translator);
                m_installed = true;
                qDebug().noquote() << "[LanguageManager] Traductor de inglés instalado (:/i18n/rezivarivo_en.qm)";
            } else {
                qWarning().noquote() << "[LanguageManager] Error cargando :/i18n/rezivarivo_en.qm";
            }
        }
    } else if (m_installed) {
        QCoreApplication::removeTranslator(&m_translator);
        m_installed = false;
        qDebug().noquote() << "[LanguageManager] Traductor desinstalado (idioma español nativo)";
    }
    applyQtCatalogue(effectiveLanguage());
    if (m_engine)
        m_engine->retranslate();
}

// Qt's own texts (the file dialogs, the standard dialog buttons) come from the
// catalogues the system installs beside Qt; "qt_es" pulls in those of every
// Qt module. English needs none: it is the language Qt is written in.
void LanguageManager::applyQtCatalogue(const QString& language)
{
    const bool wanted = language == QLatin1String("es");
    if (wanted == m_qtInstalled)
        return;
    if (!wanted) {
        QCoreApplication::removeTranslator(&m_qtTranslator);
        QCoreApplication::removeTranslator(&m_qtSupplement);
        m_qtInstalled = false;
        return;
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!m_qtTranslator.load(QStringLiteral("qt_es"), folder)) {
        qWarning().noquote() << "[LanguageManager] No se encontraron las traducciones de Qt (qt_es) en" << folder;
        return;
    }
    QCoreApplication::installTranslator(&m_qtTranslator);
    // Only beside Qt's own: a lone word of Spanish in an English dialog
    // would read worse than none.
    if (m_qtSupplement.isEmpty() && !m_qtSupplement.load(kQtSupplement))
        qWarning().noquote() << "[LanguageManager] Error cargando" << kQtSupplement;
    else
        QCoreApplication::installTranslator(&m_qtSupplement);
    m_qtInstalled = true;
}
