/* Small object-syntax grammar used until the full command grammar is
   linked: controller paths, show, the general help and the output and log
   options. It fills cmdObjectP like the full grammar does. */
%define api.pure full
%define api.prefix {klvmini}
%define api.value.type {char *}
%param {void *scanner}

%code top {
#include <string>

#include "CmdObject.h"
#include "KlvCpIds.h"
#include "KlvLexer.h"
#include "Tokenizer.h"

static int klvLexForward(char **value, void *scanner) { return yylex(value, scanner); }
}

%code {
static KeyValuePairList *attrs = nullptr;
static int klvminilex(char **value, void *scanner) { return klvLexForward(value, scanner); }
static void klvminierror(void *, const char *) {}
static void attr(int key, const std::string &value) {
    if (attrs != nullptr)
        attrs->push_back(new KeyValue(static_cast<U16>(key), value));
}
}

%token T_Q_MARK 164
%token T_ALPHANUM_CONSTANT 222
%token T_SET_LOG_FILE_NAME 226
%token T_NOLOG 228
%token T_NUMBER 233
%token T_EQUAL 290
%token T_OBJ_CONTROLLER 305
%token T_JSON 335
%token T_CALL 448
%token T_ALL 218
%token T_SHOW 131
%token T_HELP_HELP 561
%token T_SLASH 623
%token T_TZONLY 768

%%

command: start body options
       ;

start: %empty {
           cmdObjectP->setMWCLI(1);
           attrs = cmdObjectP->getAttributeList();
       }
     ;

body: T_HELP_HELP T_Q_MARK {
          cmdObjectP->setTokenId(135);
          cmdObjectP->setCmdProcessorID(TOKEN_CPID_HELP);
          attr(561, "561");
          attr(558, "560");
      }
    | T_SHOW {
          cmdObjectP->setTokenId(131);
          cmdObjectP->setCmdProcessorID(TOKEN_CPID_SYSTEM_SHOW);
          cmdObjectP->setObjType(NXD);
      }
    | ctrl T_SHOW {
          cmdObjectP->setTokenId(131);
          cmdObjectP->setCmdProcessorID(TOKEN_CPID_CTRL_INFO);
      }
    | ctrl T_SHOW T_ALL {
          cmdObjectP->setTokenId(131);
          cmdObjectP->setCmdProcessorID(TOKEN_CPID_CTRL_SWALL);
      }
    ;

ctrl: T_SLASH T_OBJ_CONTROLLER T_NUMBER {
          cmdObjectP->setObjType(CTRL);
          attr(305, $3);
      }
    | T_SLASH T_CALL {
          cmdObjectP->setObjType(CTRL);
          attr(305, "500");
      }
    ;

options: %empty
       | options option
       ;

option: T_JSON { cmdObjectP->setPrinterType(CmdObject::PRINTER_JSON); }
      | T_NOLOG
      | T_TZONLY { attr(768, ""); }
      | T_SET_LOG_FILE_NAME T_EQUAL T_ALPHANUM_CONSTANT { attr(762, $3); }
      ;

%%

int mwparse(void *scanner) {
    attrs = nullptr;
    if (cmdObjectP == nullptr)
        return 1;
    return klvminiparse(scanner);
}
