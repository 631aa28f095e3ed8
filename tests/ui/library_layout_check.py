"""Reads the library left by tst_library.qml with Python's json module and
checks the layouts another program reading these files relies on."""
import json
import os
import re
import sys

base = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def load(path):
    with open(path, encoding="utf-8") as f:
        raw = f.read()
    return raw, json.loads(raw)


pod = os.path.join(base, "Ciencia")
raw, meta = load(os.path.join(pod, "podcast.json"))
check(list(meta) == ["name", "author", "created", "rememberPrefs", "lastEpisode", "lastSeason", "lastTracks"],
      "podcast.json keys: %s" % list(meta))
check(meta["name"] == "Ciencia" and meta["author"] == "Ana", "name and author")
check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", meta["created"]), "created: %r" % meta["created"])
check(meta["rememberPrefs"] is True, "rememberPrefs")
check(meta["lastEpisode"] == 7 and meta["lastSeason"] == 1, "last episode/season %r" % meta)
check(raw.startswith('{\n  "name"'), "later writes use two-space indentation")
tracks = meta["lastTracks"]
check(len(tracks) == 2, "two remembered tracks")
check(list(tracks[0]) == ["name", "color", "inputDeviceId", "inputDeviceName", "inputMode", "inputChannelIndex",
                          "gain"], "track keys %s" % list(tracks[0]))
check(tracks[0]["inputChannelIndex"] == 0 and tracks[0]["gain"] == 0, "channel 0 and gain 0 kept")
check(isinstance(tracks[0]["gain"], (int, float)) and isinstance(tracks[0]["inputMode"], int), "number types")
check(re.fullmatch(r"#[0-9a-f]{6}", tracks[1]["color"]), "colour %r" % tracks[1]["color"])

project_keys = ["version", "sampleRate", "metadata", "tracks"]
meta_keys = ["title", "podcast", "podcaster", "description", "episode", "season", "coverPath"]
raw, template = load(os.path.join(pod, "Ciencia.morvproj"))
check(list(template) == project_keys, "template keys %s" % list(template))
check(list(template["metadata"]) == meta_keys, "template metadata keys")
check(template["metadata"]["title"] == "" and template["metadata"]["episode"] == 0
      and template["metadata"]["season"] == 1 and template["tracks"] == [], "template values")
check(raw.startswith('{\n  "version": 1'), "template indentation")

raw, episode = load(os.path.join(pod, "Ep 2", "Ciencia.morvproj"))
check(list(episode) == project_keys and list(episode["metadata"]) == meta_keys, "episode keys")
m = episode["metadata"]
check(m["title"] == "Ep 2" and m["podcast"] == "Ciencia" and m["podcaster"] == "Ana", "episode names")
check(m["episode"] == 8 and m["season"] == 1, "inherited numbering %r" % m)
check(episode["tracks"] == tracks, "inherited tracks")
check(episode["version"] == 1 and episode["sampleRate"] == 48000, "version and rate")

for f in failures:
    print("FAIL:", f)
print("library layout: %d failures" % len(failures))
sys.exit(1 if failures else 0)
