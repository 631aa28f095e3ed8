#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QQmlEngine>
#include <QTranslator>

// Decides which interface language is shown ("es", "en" or "auto"), installs
// the English catalogue when English applies and retranslates the QML engine,
// so a switch needs no restart. The choice lives in a store of its own
// (MorvStudio/ReziVarivo), apart from the application's default store.
class LanguageManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentLanguage READ currentLanguage WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString effectiveLanguage READ effectiveLanguage NOTIFY languageChanged)
public:
    static LanguageManager* instance();

    void init(QQmlEngine* engine);
    QString currentLanguage() const { return m_current; }
    Q_INVOKABLE void setLanguage(const QString& lang);
    Q_INVOKABLE QString effectiveLanguage() const;
    bool translatorInstalled() const { return m_installed; }
    // Whether Qt's own catalogue (dialog buttons, file dialogs) is installed:
    // only for Spanish, as Qt's source texts are English.
    bool qtTranslatorInstalled() const { return m_qtInstalled; }
    // The engine that is retranslated; null once start-up has destroyed it.
    QQmlEngine* engine() const { return m_engine; }

    static constexpr const char* kSettingsOrganisation = "MorvStudio";
    static constexpr const char* kSettingsApplication = "ReziVarivo";
    static constexpr const char* kLanguageKey = "app/language";

signals:
    void languageChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LanguageManager() = default;
    void removeEngineTranslators();
    void apply();
    void applyQtCatalogue(const QString& language);

    QString m_current = QStringLiteral("auto");
    QTranslator m_translator;
    bool m_installed = false;
    QTranslator m_qtTranslator;
    QTranslator m_qtSupplement;
    bool m_qtInstalled = false;
    // The singleton outlives the engine start-up makes and destroys; a
    // guarded pointer turns null with it, so a late switch touches nothing.
    QPointer<QQmlEngine> m_engine;
    bool m_watchingApp = false;
};
