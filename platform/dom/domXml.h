// The XML DOM: node handles, documents, parsing and serialization (one include for users).
#pragma once

#include <kxsoap/platform/dom/domDocument.h>
#include <kxsoap/platform/dom/domErrors.h>
#include <kxsoap/platform/dom/domNode.h>
