/*
 * Makes the platform permission object, always the desktop kind, whose checks all answer true.
 */
#include "permission.h"

QExplicitlySharedDataPointer<Permission> Permission::create()
{
    return QExplicitlySharedDataPointer<Permission>(new PermissionWin());
}
