#pragma once
// Why a libcurl transfer failed, told to an operator: the German reason where libcurl's code is
// one an operator meets, with libcurl's own text (its error buffer when that holds one) after it
// in brackets; libcurl's text alone otherwise. UTF-8.
#include <curl/curl.h>

#include <string>

namespace tavrix::platform {

std::string CurlFailure(CURLcode rc, const char* error);

}  // namespace tavrix::platform
