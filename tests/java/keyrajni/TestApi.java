// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.util.ArrayList;
import java.util.List;

/**
 * An API object for the bridge tests: records every report it receives and, when asked, throws
 * from Thrown1 as the default implementation does.
 */
class TestApi extends KeyraAPI {
    /** One call of Thrown1. */
    record Report(int code, String message) {}

    final List<Report> reports = new ArrayList<>();
    boolean throwing;

    TestApi() {}

    TestApi(int hCtx, int bInit) {
        this.hCtx = hCtx;
        this.bInit = bInit;
    }

    int hCtx() {
        return hCtx;
    }

    int bInit() {
        return bInit;
    }

    @Override
    public void Thrown1(int code, String message) {
        reports.add(new Report(code, message));
        if (throwing) {
            throw new KeyraException(code, message);
        }
    }
}
