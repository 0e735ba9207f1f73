/*
 * Passes each call from a page straight to the ApiCalls it was given, with the arguments unchanged
 * and in the same order. The pointer is a QPointer, so it turns null once that object is
 * destroyed. From then on, value-returning calls give an empty QString, 0 or false, and void calls
 * do nothing, so a page keeps working without a backend.
 */
#include "gallery/pageapicalls.h"

#include "gallery/apicalls.h"

PageApiCalls::PageApiCalls(ApiCalls *api, QObject *parent) : QObject(parent), api(api) {}

QString PageApiCalls::invokeGalleryInfoSearch(uint date_min, uint date_max, int duration_min, int duration_max,
                                              uint fsize_min, uint fsize_max, QString text, int media)
{
    return api ? api->invokeGalleryInfoSearch(date_min, date_max, duration_min, duration_max, fsize_min, fsize_max,
                                              text, media)
               : QString();
}

uint PageApiCalls::invokeGalleryInfoSearchCount(uint date_min, uint date_max, int duration_min, int duration_max,
                                                uint fsize_min, uint fsize_max, QString text, int media)
{
    // A missing backend also yields 0, which the page cannot tell apart from a search with no
    // matches.
    return api ? api->invokeGalleryInfoSearchCount(date_min, date_max, duration_min, duration_max, fsize_min, fsize_max,
                                                   text, media)
               : 0;
}

bool PageApiCalls::invokeGalleryInfoSearchLimit(int order_by, bool is_desc, uint limit, uint offset)
{
    // False covers both a missing backend and a backend that reports false.
    return api ? api->invokeGalleryInfoSearchLimit(order_by, is_desc, limit, offset) : false;
}

QString PageApiCalls::invokeGalleryInfoItems(QVariantList items)
{
    return api ? api->invokeGalleryInfoItems(items) : QString();
}

QString PageApiCalls::invokeGalleryInfoAll()
{
    return api ? api->invokeGalleryInfoAll() : QString();
}

QString PageApiCalls::invokePlayerInfoString()
{
    return api ? api->invokePlayerInfoString() : QString();
}

QString PageApiCalls::invokeDeleteGalleryFiles(QVariantList deletions)
{
    // The list goes on as given; its elements must be what ApiCalls expects for file deletions.
    return api ? api->invokeDeleteGalleryFiles(deletions) : QString();
}

QString PageApiCalls::invokeGalleryMassDelete(uint date_min, uint date_max, int duration_min, int duration_max,
                                              uint fsize_min, uint fsize_max, QString text, int media,
                                              QVariantList exclusions)
{
    // The exclusions list is passed last, after the same filter arguments the search takes.
    return api ? api->invokeGalleryMassDelete(date_min, date_max, duration_min, duration_max, fsize_min, fsize_max,
                                              text, media, exclusions)
               : QString();
}

// No result comes back, so the page cannot tell whether the call reached the backend.
void PageApiCalls::invokeUpdatePseudoName(uint file_id, QString str)
{
    if (api)
        api->invokeUpdatePseudoName(file_id, str);
}

void PageApiCalls::invokeShareClicked(uint file_id)
{
    if (api)
        api->invokeShareClicked(file_id);
}

void PageApiCalls::invokeGetUploadUrl(uint file_id)
{
    if (api)
        api->invokeGetUploadUrl(file_id);
}

bool PageApiCalls::getIsUploaded(uint file_id)
{
    // Without a backend every file reads as not uploaded.
    return api ? api->getIsUploaded(file_id) : false;
}

QString PageApiCalls::getPseudoName(uint file_id)
{
    return api ? api->getPseudoName(file_id) : QString();
}

bool PageApiCalls::invokeOpenPlayer(uint file_id)
{
    return api ? api->invokeOpenPlayer(file_id) : false;
}

bool PageApiCalls::invokeOpenImageEditor(uint file_id)
{
    return api ? api->invokeOpenImageEditor(file_id) : false;
}

void PageApiCalls::invokeSaveClicked(uint file_id)
{
    if (api)
        api->invokeSaveClicked(file_id);
}

QString PageApiCalls::getSavePath(uint file_id)
{
    return api ? api->getSavePath(file_id) : QString();
}

QString PageApiCalls::invokeGetMachineId()
{
    return api ? api->invokeGetMachineId() : QString();
}

QString PageApiCalls::invokeGetFilesPath()
{
    return api ? api->invokeGetFilesPath() : QString();
}

QString PageApiCalls::invokeGetVersion()
{
    return api ? api->invokeGetVersion() : QString();
}

int PageApiCalls::invokeSignedInState()
{
    // Without a backend the state is 0, whatever 0 means to ApiCalls.
    return api ? api->invokeSignedInState() : 0;
}

void PageApiCalls::invokeShowAuthMessage()
{
    if (api)
        api->invokeShowAuthMessage();
}

void PageApiCalls::invokeShowPopUp(QString str)
{
    if (api)
        api->invokeShowPopUp(str);
}
