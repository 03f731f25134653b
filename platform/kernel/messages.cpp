// FormatMessageW for the system's messages: the texts Windows gives for the
// error codes the stand-in reports, in English, and in French, Arabic and
// Simplified Chinese for the errors a program shows its user most often
// (files, folders, the disk, the registry, services, the spooler).
#include <cstring>
#include <map>

#include "../machine/machine.h"
#include "kernel.h"

namespace {

// This English table also decides which ids are known at all: FormatMessageW refuses an id missing
// here with ERROR_MR_MID_NOT_FOUND before it looks at the language, so a text added only to a
// translated table is never reached.
const std::map<DWORD, const char16_t*>& SystemMessages() {
    // The function-local static is built once, on the first call, and the same map is returned by
    // reference afterwards.
    static const std::map<DWORD, const char16_t*> texts = {
        {ERROR_SUCCESS, u"The operation completed successfully."},
        {ERROR_INVALID_FUNCTION, u"Incorrect function."},
        {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
        {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file."},
        {ERROR_ACCESS_DENIED, u"Access is denied."},
        {ERROR_INVALID_HANDLE, u"The handle is invalid."},
        {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command."},
        {ERROR_INVALID_DATA, u"The data is invalid."},
        {ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
        {ERROR_WRITE_FAULT, u"The system cannot write to the specified device."},
        {ERROR_READ_FAULT, u"The system cannot read from the specified device."},
        {ERROR_GEN_FAILURE, u"A device attached to the system is not functioning."},
        {ERROR_SHARING_VIOLATION, u"The process cannot access the file because it is being used by another process."},
        {ERROR_LOCK_VIOLATION,
         u"The process cannot access the file because another process has locked a portion of the file."},
        {ERROR_HANDLE_DISK_FULL, u"The disk is full."},
        {ERROR_NOT_SUPPORTED, u"The request is not supported."},
        {ERROR_FILE_EXISTS, u"The file exists."},
        {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
        {ERROR_DISK_FULL, u"There is not enough space on the disk."},
        {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
        {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
        {ERROR_MOD_NOT_FOUND, u"The specified module could not be found."},
        {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found."},
        {ERROR_DIR_NOT_EMPTY, u"The directory is not empty."},
        {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
        {ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long."},
        {ERROR_NO_MORE_ITEMS, u"No more data is available."},
        {ERROR_DIRECTORY, u"The directory name is invalid."},
        {ERROR_BADDB, u"The configuration registry database is corrupt."},
        {ERROR_BADKEY, u"The configuration registry key is invalid."},
        {ERROR_CANTOPEN, u"The configuration registry key could not be opened."},
        {ERROR_CANTREAD, u"The configuration registry key could not be read."},
        {ERROR_CANTWRITE, u"The configuration registry key could not be written."},
        {ERROR_REGISTRY_IO_FAILED,
         u"An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or write "
         u"out, or flush, one of the files that contain the system's image of the registry."},
        {ERROR_KEY_DELETED, u"Illegal operation attempted on a registry key that has been marked for deletion."},
        {ERROR_SERVICE_REQUEST_TIMEOUT, u"The service did not respond to the start or control request in a timely fashion."},
        {ERROR_SERVICE_DISABLED, u"The service cannot be started, either because it is disabled or because it has no "
                                 u"enabled devices associated with it."},
        {ERROR_SERVICE_NOT_ACTIVE, u"The service has not been started."},
        {ERROR_SERVICE_DEPENDENCY_FAIL, u"The dependency service or group failed to start."},
        {ERROR_NOT_FOUND, u"Element not found."},
        {ERROR_CANCELLED, u"The operation was canceled by the user."},
        {ERROR_UNKNOWN_PORT, u"The specified port is unknown."},
        {ERROR_UNKNOWN_PRINTER_DRIVER, u"The printer driver is unknown."},
        {ERROR_UNKNOWN_PRINTPROCESSOR, u"The print processor is unknown."},
        {ERROR_CAN_NOT_COMPLETE, u"Cannot complete this function."},
        {ERROR_INVALID_PRINTER_NAME, u"The printer name is invalid."},
        {ERROR_PRINTER_ALREADY_EXISTS, u"The printer already exists."},
        {ERROR_INVALID_ENVIRONMENT, u"The environment specified is invalid."},
        {ERROR_PRINTER_DRIVER_IN_USE, u"The specified printer driver is currently in use."},
        {ERROR_UNKNOWN_PRINT_MONITOR, u"The specified print monitor is unknown."},
        {ERROR_PRINTER_NOT_FOUND, u"The printer driver was not found."},
        {ERROR_NO_SYSTEM_RESOURCES, u"Insufficient system resources exist to complete the requested service."},
    };
    return texts;
}

// Holds a subset of the English ids; an id left out here, such as ERROR_INVALID_FUNCTION, fails
// with ERROR_RESOURCE_LANG_NOT_FOUND when asked in French, with no English fallback, even when
// French was reached through language 0.
const std::map<DWORD, const char16_t*>& FrenchMessages() {
    static const std::map<DWORD, const char16_t*> texts = {
        {ERROR_SUCCESS, u"L'opération a réussi."},
        {ERROR_FILE_NOT_FOUND, u"Le fichier spécifié est introuvable."},
        {ERROR_PATH_NOT_FOUND, u"Le chemin d'accès spécifié est introuvable."},
        {ERROR_TOO_MANY_OPEN_FILES, u"Le système ne peut pas ouvrir le fichier."},
        {ERROR_ACCESS_DENIED, u"Accès refusé."},
        {ERROR_NOT_ENOUGH_MEMORY, u"Les ressources mémoire disponibles sont insuffisantes pour traiter cette commande."},
        {ERROR_OUTOFMEMORY, u"Les ressources mémoire disponibles sont insuffisantes pour terminer cette opération."},
        {ERROR_WRITE_FAULT, u"Le système ne peut pas écrire sur le périphérique spécifié."},
        {ERROR_READ_FAULT, u"Le système ne peut pas lire le périphérique spécifié."},
        {ERROR_GEN_FAILURE, u"Un périphérique attaché au système ne fonctionne pas correctement."},
        {ERROR_SHARING_VIOLATION,
         u"Le processus ne peut pas accéder au fichier car ce fichier est utilisé par un autre processus."},
        {ERROR_HANDLE_DISK_FULL, u"Le disque est plein."},
        {ERROR_DISK_FULL, u"Espace insuffisant sur le disque."},
        {ERROR_INVALID_PARAMETER, u"Paramètre incorrect."},
        {ERROR_INVALID_NAME, u"La syntaxe du nom de fichier, de répertoire ou de volume est incorrecte."},
        {ERROR_DIR_NOT_EMPTY, u"Le répertoire n'est pas vide."},
        {ERROR_ALREADY_EXISTS, u"Impossible de créer un fichier déjà existant."},
        {ERROR_FILENAME_EXCED_RANGE, u"Le nom de fichier ou son extension est trop long."},
        {ERROR_DIRECTORY, u"Nom de répertoire non valide."},
        {ERROR_CANTWRITE, u"Impossible d'écrire la clé de registre de configuration."},
        {ERROR_REGISTRY_IO_FAILED, u"Une opération d'entrée/sortie du registre a échoué."},
        {ERROR_SERVICE_REQUEST_TIMEOUT, u"Le service n'a pas répondu assez vite à la demande de lancement ou de contrôle."},
        {ERROR_SERVICE_DISABLED, u"Le service ne peut pas être démarré, soit parce qu'il est désactivé, soit parce qu'aucun "
                                 u"périphérique activé ne lui est associé."},
        {ERROR_SERVICE_NOT_ACTIVE, u"Le service n'a pas été démarré."},
        {ERROR_SERVICE_DEPENDENCY_FAIL, u"Le service ou le groupe dépendant n'a pas pu démarrer."},
        {ERROR_NO_SYSTEM_RESOURCES, u"Les ressources système sont insuffisantes pour terminer le service demandé."},
        {ERROR_UNKNOWN_PRINTER_DRIVER, u"Le pilote d'imprimante est inconnu."},
        {ERROR_INVALID_PRINTER_NAME, u"Le nom de l'imprimante n'est pas valide."},
        {ERROR_PRINTER_DRIVER_IN_USE, u"Le pilote d'imprimante spécifié est en cours d'utilisation."},
    };
    return texts;
}

// Holds the same 29 ids as the French table, so an id missing from both fails in Arabic the same
// way; an id added to only one translated table is reachable only in that language.
const std::map<DWORD, const char16_t*>& ArabicMessages() {
    static const std::map<DWORD, const char16_t*> texts = {
        {ERROR_SUCCESS, u"تمت العملية بنجاح."},
        {ERROR_FILE_NOT_FOUND, u"تعذر على النظام العثور على الملف المحدد."},
        {ERROR_PATH_NOT_FOUND, u"تعذر على النظام العثور على المسار المحدد."},
        {ERROR_TOO_MANY_OPEN_FILES, u"تعذر على النظام فتح الملف."},
        {ERROR_ACCESS_DENIED, u"تم رفض الوصول."},
        {ERROR_NOT_ENOUGH_MEMORY, u"لا تتوفر موارد ذاكرة كافية لمعالجة هذا الأمر."},
        {ERROR_OUTOFMEMORY, u"لا تتوفر موارد ذاكرة كافية لإكمال هذه العملية."},
        {ERROR_WRITE_FAULT, u"تعذر على النظام الكتابة إلى الجهاز المحدد."},
        {ERROR_READ_FAULT, u"تعذر على النظام القراءة من الجهاز المحدد."},
        {ERROR_GEN_FAILURE, u"أحد الأجهزة المتصلة بالنظام لا يعمل."},
        {ERROR_SHARING_VIOLATION, u"لا يمكن للعملية الوصول إلى الملف لأنه قيد الاستخدام بواسطة عملية أخرى."},
        {ERROR_HANDLE_DISK_FULL, u"القرص ممتلئ."},
        {ERROR_DISK_FULL, u"لا توجد مساحة كافية على القرص."},
        {ERROR_INVALID_PARAMETER, u"المعلمة غير صحيحة."},
        {ERROR_INVALID_NAME, u"بناء جملة اسم الملف أو اسم الدليل أو تسمية وحدة التخزين غير صحيح."},
        {ERROR_DIR_NOT_EMPTY, u"الدليل ليس فارغًا."},
        {ERROR_ALREADY_EXISTS, u"لا يمكن إنشاء ملف موجود بالفعل."},
        {ERROR_FILENAME_EXCED_RANGE, u"اسم الملف أو امتداده طويل جدًا."},
        {ERROR_DIRECTORY, u"اسم الدليل غير صالح."},
        {ERROR_CANTWRITE, u"تعذرت كتابة مفتاح سجل التكوين."},
        {ERROR_REGISTRY_IO_FAILED, u"فشلت عملية إدخال أو إخراج في السجل."},
        {ERROR_SERVICE_REQUEST_TIMEOUT, u"لم تستجب الخدمة لطلب البدء أو التحكم في الوقت المناسب."},
        {ERROR_SERVICE_DISABLED, u"لا يمكن بدء الخدمة، إما لأنها معطلة أو لأنه لا توجد أجهزة ممكّنة مقترنة بها."},
        {ERROR_SERVICE_NOT_ACTIVE, u"لم يتم بدء الخدمة."},
        {ERROR_SERVICE_DEPENDENCY_FAIL, u"تعذر بدء الخدمة أو المجموعة التابعة."},
        {ERROR_NO_SYSTEM_RESOURCES, u"لا تتوفر موارد نظام كافية لإكمال الخدمة المطلوبة."},
        {ERROR_UNKNOWN_PRINTER_DRIVER, u"برنامج تشغيل الطابعة غير معروف."},
        {ERROR_INVALID_PRINTER_NAME, u"اسم الطابعة غير صالح."},
        {ERROR_PRINTER_DRIVER_IN_USE, u"برنامج تشغيل الطابعة المحدد قيد الاستخدام حاليًا."},
    };
    return texts;
}

// The same 29 ids again, reached only for the Simplified Chinese sublanguages that MessagesIn
// accepts.
const std::map<DWORD, const char16_t*>& ChineseMessages() {
    static const std::map<DWORD, const char16_t*> texts = {
        {ERROR_SUCCESS, u"操作成功完成。"},
        {ERROR_FILE_NOT_FOUND, u"系统找不到指定的文件。"},
        {ERROR_PATH_NOT_FOUND, u"系统找不到指定的路径。"},
        {ERROR_TOO_MANY_OPEN_FILES, u"系统无法打开文件。"},
        {ERROR_ACCESS_DENIED, u"拒绝访问。"},
        {ERROR_NOT_ENOUGH_MEMORY, u"存储空间不足，无法处理此命令。"},
        {ERROR_OUTOFMEMORY, u"存储空间不足，无法完成此操作。"},
        {ERROR_WRITE_FAULT, u"系统无法写入指定的设备。"},
        {ERROR_READ_FAULT, u"系统无法从指定的设备上读取。"},
        {ERROR_GEN_FAILURE, u"连到系统上的设备没有发挥作用。"},
        {ERROR_SHARING_VIOLATION, u"另一个程序正在使用此文件，进程无法访问。"},
        {ERROR_HANDLE_DISK_FULL, u"磁盘已满。"},
        {ERROR_DISK_FULL, u"磁盘空间不足。"},
        {ERROR_INVALID_PARAMETER, u"参数错误。"},
        {ERROR_INVALID_NAME, u"文件名、目录名或卷标语法不正确。"},
        {ERROR_DIR_NOT_EMPTY, u"目录不是空的。"},
        {ERROR_ALREADY_EXISTS, u"当文件已存在时，无法创建该文件。"},
        {ERROR_FILENAME_EXCED_RANGE, u"文件名或扩展名太长。"},
        {ERROR_DIRECTORY, u"目录名称无效。"},
        {ERROR_CANTWRITE, u"无法写入配置注册表项。"},
        {ERROR_REGISTRY_IO_FAILED, u"注册表的输入输出操作失败。"},
        {ERROR_SERVICE_REQUEST_TIMEOUT, u"服务没有及时响应启动或控制请求。"},
        {ERROR_SERVICE_DISABLED, u"无法启动服务，原因可能是已被禁用或与其相关联的设备没有启动。"},
        {ERROR_SERVICE_NOT_ACTIVE, u"服务尚未启动。"},
        {ERROR_SERVICE_DEPENDENCY_FAIL, u"依赖服务或组无法启动。"},
        {ERROR_NO_SYSTEM_RESOURCES, u"系统资源不足，无法完成请求的服务。"},
        {ERROR_UNKNOWN_PRINTER_DRIVER, u"打印机驱动程序未知。"},
        {ERROR_INVALID_PRINTER_NAME, u"打印机名无效。"},
        {ERROR_PRINTER_DRIVER_IN_USE, u"指定的打印机驱动程序当前正在使用。"},
    };
    return texts;
}

// Primary language ids as PRIMARYLANGID takes them from the low 10 bits of a LANGID; for example
// 0x040C gives 0x0C, French, whatever its sublanguage.
constexpr WORD kLangArabic = 0x01, kLangChinese = 0x04, kLangEnglish = 0x09, kLangFrench = 0x0C;

// The table of a language (0: the user's display language); nullptr for a
// language the machine has no messages in.
const std::map<DWORD, const char16_t*>* MessagesIn(DWORD language) {
    // Language 0 takes the display language from the machine's settings; only the local copy
    // changes, so FormatMessageW still sees 0 and can fall back to English when that setting names
    // no table here.
    if (language == 0) language = winsim::Machine_Settings().userUiLangId;
    // The cast keeps the low 16 bits, so higher bits of the DWORD are ignored: 0x0001040C is
    // treated as 0x040C.
    switch (PRIMARYLANGID(static_cast<WORD>(language))) {
    case kLangEnglish: return &SystemMessages();
    case kLangFrench: return &FrenchMessages();
    case kLangArabic: return &ArabicMessages();
    case kLangChinese:
        // Simplified Chinese only.
        return SUBLANGID(static_cast<WORD>(language)) == 0x02 || SUBLANGID(static_cast<WORD>(language)) == 0x04
                   ? &ChineseMessages()
                   : nullptr;
    // Any other primary language, such as German 0x0407, has no table.
    default: return nullptr;
    }
}

}  // namespace

// Supports only FORMAT_MESSAGE_FROM_SYSTEM; the source and the argument list are never read, and
// the result is the number of WCHARs produced without the terminator, or 0 with the last error
// set.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD id, DWORD language, LPWSTR buffer, DWORD size, va_list*) {
    // Every other message source fails here. With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is the
    // address that receives the allocated pointer, so it must be non-null in both modes.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Checked before the language: an unknown id asked in an unsupported language reports
    // ERROR_MR_MID_NOT_FOUND, not ERROR_RESOURCE_LANG_NOT_FOUND.
    if (SystemMessages().find(id) == SystemMessages().end()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // A message in a language the machine has no text of it in.
    const std::map<DWORD, const char16_t*>* table = MessagesIn(language);
    // Only the caller's language 0 falls back to English, and only when the display language has
    // no table; an explicit unsupported language, or a found table lacking the message, fails
    // below.
    if (!table && language == 0) table = &SystemMessages();
    // With a null table the end iterator is only a placeholder; the next test checks !table first,
    // so it is never compared against a missing table.
    const auto found = table ? table->find(id) : SystemMessages().end();
    // Both cases end here; for example ERROR_BADKEY asked in 0x040C fails, since the French table
    // holds ERROR_CANTWRITE but no other registry key text.
    if (!table || found == table->end()) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return 0;
    }
    // Each text gets CRLF, as Windows system messages end; "Access is denied." is 17 characters
    // and becomes 19.
    const std::u16string text = std::u16string(found->second) + u"\r\n";
    // Counts UTF-16 code units, the unit that size and the return value use; every text here lies
    // in the Basic Multilingual Plane, so units equal characters.
    const DWORD length = static_cast<DWORD>(text.size());
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // With ALLOCATE_BUFFER, size is the minimum number of WCHARs to allocate: for length 19,
        // size 0 allocates 20 and size 64 allocates 64, the zeroed tail past the terminator
        // included.
        const DWORD chars = length + 1 > size ? length + 1 : size;
        auto* block = static_cast<LPWSTR>(LocalAlloc(LMEM_ZEROINIT, chars * sizeof(WCHAR)));
        if (!block) {
            // A failed allocation leaves the caller's pointer untouched and returns 0.
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        // Copies the terminator that c_str supplies, then stores the block's address through
        // buffer; the caller owns the block and frees it with LocalFree.
        std::memcpy(block, text.c_str(), (length + 1) * sizeof(WCHAR));
        *reinterpret_cast<LPWSTR*>(buffer) = block;
        return length;
    }
    // Here size is the caller's capacity in WCHARs including the terminator: length 19 needs at
    // least 20, and a size of 19 fails with nothing written.
    if (length + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), (length + 1) * sizeof(WCHAR));
    // Returns the length without the terminator, as the allocating branch does.
    return length;
}
