// The scene itself is QML; this unit only gives the resource library a home.
