/*
 * Looks up the current microphone permission and logs it, putting a request to the system only
 * while the status is still undecided.
 */
#include "MacPermissions.h"

#include "MicrophonePermission.h"

#include <QDebug>

void MacPermissions::requestMicrophoneAccess()
{
    using Status = MicrophonePermission::Status;
    switch (MicrophonePermission::status()) {
    case Status::Authorized:
        qDebug().noquote() << "[MacPermissions] Permiso de microfono ya autorizado.";
        break;
    case Status::NotDetermined:
        qDebug().noquote() << "[MacPermissions] Solicitando permiso de microfono a macOS...";
        // The callback captures nothing, so it stays valid even if the answer comes after this
        // function has returned.
        MicrophonePermission::request([](bool granted) {
            if (granted)
                qDebug().noquote() << "[MacPermissions] Permiso de microfono CONCEDIDO por el usuario.";
            else
                qWarning().noquote() << "[MacPermissions] Permiso de microfono DENEGADO por el usuario.";
        });
        break;
    // Both count as already settled, so no request is made here.
    case Status::Restricted:
    case Status::Denied:
        qWarning().noquote() << "[MacPermissions] Permiso de microfono DENEGADO o RESTRINGIDO en Ajustes del Sistema.";
        break;
    }
}
