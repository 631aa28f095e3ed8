/*
 * Supplies the version text as a compile-time constant.
 */
#pragma once

/* Being inline, it is one array shared by all includers. */
inline constexpr const char kAppVersion[] = "2.82";
