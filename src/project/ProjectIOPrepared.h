#pragma once

#include "ProjectIO.h"
#include "TrackModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

// A description read with its sources into what the models take at once
// (ProjectIO::prepareDocument, ProjectIO::installDocument).
struct ProjectIO::PreparedDocument
{
    QVariantMap metadata;
    QList<TrackModel::PreparedTrack> tracks;
    // Per track: its effect chain's JSON form, when the description has one.
    QList<QJsonObject> chains;
    QList<bool> hasChain;
    // Sources whose file is there but did not read: silence stands in.
    struct Unreadable
    {
        int row = -1;
        int sourceIdx = -1;
        QString file;
    };
    QList<Unreadable> unreadable;
    bool hasTranscripts = false;
    QJsonArray transcripts;
    bool hasChapters = false;
    QJsonArray chapters;
};
