#include "LanguageManager.h"

#include <QCoreApplication>
#include <QDebug>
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
} // namespace

LanguageManager* LanguageManager::instance()
{
    static LanguageManager manager;
    return &manager;
}

void LanguageManager::init(QQmlEngine* engine)
{
    m_engine = engine;
    const QString stored = languageStore().value(QString::fromLatin1(kLanguageKey), QStringLiteral("auto")).toString();
    if (stored == QLatin1String("es") || stored == QLatin1String("en") || stored == QLatin1String("auto"))
        m_current = stored;
    else
        m_current = QStringLiteral("auto");
    apply();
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
    if (m_engine)
        m_engine->retranslate();
}
